#include "lib/texto.hpp"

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

std::filesystem::path ruta_de_utf8(std::string_view texto) {
  return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
}

}  // namespace duvanta
