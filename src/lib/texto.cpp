#include "lib/texto.hpp"

#include <cstdint>

namespace duvanta {
namespace {

char16_t minuscula(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x130) return c;  // dotted capital I has no one-letter lower case
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

bool es_continuacion(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string minusculas(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  for (size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    if (b < 0x80) {
      s += static_cast<char>(minuscula(b));
      continue;
    }
    // Every letter with a lower case here, and its lower case, is a two-byte sequence.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < texto.size() &&
        es_continuacion(static_cast<unsigned char>(texto[i + 1]))) {
      const char16_t c = minuscula(static_cast<char16_t>(((b & 0x1F) << 6) | (texto[i + 1] & 0x3F)));
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
      continue;
    }
    s += static_cast<char>(b);
  }
  return s;
}

std::string texto_ruta(const std::filesystem::path& ruta) {
  const auto u8 = ruta.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace {

// Unicode white space: the White_Space property.
bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point encoded by exactly these bytes, or 0xFFFFFFFF when they are
// not one well-formed sequence. Overlong forms are never white space, so they need no check.
char32_t punto(std::string_view b) {
  auto u = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  constexpr char32_t NADA = 0xFFFFFFFF;
  if (b.empty()) return NADA;
  for (size_t i = 1; i < b.size(); ++i)
    if ((u(i) & 0xC0) != 0x80) return NADA;
  switch (b.size()) {
    case 1:
      return u(0) < 0x80 ? u(0) : NADA;
    case 2:
      return (u(0) & 0xE0) == 0xC0 ? char32_t((u(0) & 0x1F) << 6 | (u(1) & 0x3F)) : NADA;
    case 3:
      return (u(0) & 0xF0) == 0xE0
                 ? char32_t((u(0) & 0x0F) << 12 | (u(1) & 0x3F) << 6 | (u(2) & 0x3F))
                 : NADA;
    default:
      return NADA;  // no white space needs four bytes
  }
}

size_t largo_secuencia(uint8_t primero) {
  if (primero < 0x80) return 1;
  if ((primero & 0xE0) == 0xC0) return 2;
  if ((primero & 0xF0) == 0xE0) return 3;
  return 0;
}

}  // namespace

std::string_view recortar_espacios(std::string_view texto) {
  while (!texto.empty()) {
    size_t n = largo_secuencia(static_cast<uint8_t>(texto[0]));
    if (n == 0 || n > texto.size() || !es_espacio(punto(texto.substr(0, n)))) break;
    texto.remove_prefix(n);
  }
  while (!texto.empty()) {
    // Step back over continuation bytes to the start of the last sequence (at most three).
    size_t n = 1;
    while (n < 3 && n < texto.size() &&
           (static_cast<uint8_t>(texto[texto.size() - n]) & 0xC0) == 0x80)
      ++n;
    if (!es_espacio(punto(texto.substr(texto.size() - n)))) break;
    texto.remove_suffix(n);
  }
  return texto;
}

std::filesystem::path ruta_de_utf8(std::string_view texto) {
  return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
}

}  // namespace duvanta
