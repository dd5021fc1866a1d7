/*
 * Encodes bytes as base64 text, turning three bytes at a time into four characters and padding the
 * last group.
 */
#include "lib/base64.hpp"

#include <cstdint>

namespace duvanta {

std::string base64(std::string_view bytes) {
  static constexpr char ALFABETO[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += ALFABETO[v >> 18];
    out += ALFABETO[(v >> 12) & 63];
    out += ALFABETO[(v >> 6) & 63];
    out += ALFABETO[v & 63];
  }
  // One or two bytes are left over here. The single byte "M" (77) gives indexes 19 and 16, hence
  // "TQ==".
  size_t resto = bytes.size() - i;
  if (resto > 0) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (resto == 2) v |= uint8_t(bytes[i + 1]) << 8;
    out += ALFABETO[v >> 18];
    out += ALFABETO[(v >> 12) & 63];
    out += resto == 2 ? ALFABETO[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace duvanta
