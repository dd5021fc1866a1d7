/*
 * Decodes, checks and re-encodes UTF-8 and UTF-16 by hand. The functions that take UTF-8 share one
 * walk, which reads a code point at a time and hands a callback either that point or U+FFFD with a
 * validity flag. The callback decides what becomes of it: a check, UTF-8 again, or UTF-16 units.
 * The UTF-16 reader has its own loop but writes through the same encoder.
 */
#include "lib/utf8.hpp"

#include <cstdint>

namespace duvanta {
namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;

// Reads one code point at `i`. Returns the number of bytes consumed; on an invalid sequence
// returns the length of its maximal subpart (at least 1) and sets `valido` to false.
size_t leer_punto(std::string_view s, size_t i, char32_t& punto, bool& valido) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  valido = true;
  if (c < 0x80) {
    punto = c;
    return 1;
  }
  size_t largo;
  // Only the second byte has narrower limits, set by the first. E0 and F0 raise the minimum to
  // shut out overlong forms, ED lowers the maximum to shut out surrogates, and F4 stops at 8F
  // because F4 90 would already be 0x110000.
  uint8_t min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    largo = 2;
    punto = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    largo = 3;
    punto = c & 0x0F;
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    largo = 4;
    punto = c & 0x07;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    valido = false;
    return 1;
  }
  for (size_t k = 1; k < largo; ++k) {
    if (i + k >= s.size()) {
      valido = false;
      return k;
    }
    uint8_t d = b(i + k);
    uint8_t lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
    if (d < lo || d > hi) {
      valido = false;
      // The offending byte is not consumed, as it may start a good sequence: E2 82 41 gives one
      // replacement for E2 82, then reads 41 as "A".
      return k;
    }
    punto = (punto << 6) | (d & 0x3F);
  }
  return largo;
}

// Encodes whatever value it gets without checking it, so callers must replace surrogates first.
void escribir_punto(std::string& out, char32_t p) {
  if (p < 0x80) {
    out += static_cast<char>(p);
  } else if (p < 0x800) {
    out += static_cast<char>(0xC0 | (p >> 6));
    out += static_cast<char>(0x80 | (p & 0x3F));
  } else if (p < 0x10000) {
    out += static_cast<char>(0xE0 | (p >> 12));
    out += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (p & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (p >> 18));
    out += static_cast<char>(0x80 | ((p >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (p & 0x3F));
  }
}

// The walk ends because leer_punto consumes at least one byte even when the input is invalid.
template <class F>
void recorrer(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t p = 0;
    bool valido;
    i += leer_punto(s, i, p, valido);
    f(valido ? p : REEMPLAZO, valido);
  }
}

}  // namespace

bool es_utf8_valido(std::string_view bytes) {
  bool todo = true;
  recorrer(bytes, [&](char32_t, bool valido) { todo = todo && valido; });
  return todo;
}

std::string utf8_con_reemplazo(std::string_view bytes) {
  if (es_utf8_valido(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  recorrer(bytes, [&](char32_t p, bool) { escribir_punto(out, p); });
  return out;
}

std::u16string utf8_a_utf16(std::string_view texto) {
  std::u16string out;
  out.reserve(texto.size());
  recorrer(texto, [&](char32_t p, bool) {
    if (p >= 0x10000) {
      // Example: U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and whose low ten bits 0x200
      // give DE00.
      p -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (p >> 10));
      out += static_cast<char16_t>(0xDC00 + (p & 0x3FF));
    } else {
      out += static_cast<char16_t>(p);
    }
  });
  return out;
}

std::string utf16_a_utf8(std::u16string_view texto) {
  std::string out;
  for (size_t i = 0; i < texto.size(); ++i) {
    char32_t u = texto[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 &&
        texto[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (texto[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = REEMPLAZO;
    }
    escribir_punto(out, u);
  }
  return out;
}

}  // namespace duvanta
