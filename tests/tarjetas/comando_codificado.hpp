/*
 * Lets tests read an encoded command as plain text by going from Base64 characters to bytes, then
 * to UTF-16 units, then to UTF-8.
 */
#pragma once
#include <string>
#include <string_view>

#include "lib/utf8.hpp"

namespace duvanta::prueba {

// Reverses codificar_ps: Base64 (standard alphabet, "=" padding) of UTF-16LE back to UTF-8.
inline std::string decodificar_ps(std::string_view b64) {
  constexpr std::string_view ALFABETO =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned acumulado = 0;
  int bits = 0;
  for (char c : b64) {
    if (c == '=') break;
    acumulado = (acumulado << 6) | static_cast<unsigned>(ALFABETO.find(c));
    bits += 6;
    // A character completes at most one byte: after two, bits is 12, so 8 go out and 4 wait.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acumulado >> bits) & 0xFF);
    }
  }
  std::u16string utf16;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    utf16 += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  return utf16_a_utf8(utf16);
}

}  // namespace duvanta::prueba
