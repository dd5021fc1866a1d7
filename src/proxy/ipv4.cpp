/*
 * Converts IPv4 addresses between text and four bytes, reading left to right in a single pass.
 */
#include "proxy/ipv4.hpp"

namespace duvanta {

std::optional<Ipv4> leer_ipv4(std::string_view t) {
  if (t.size() > 15) return std::nullopt;
  Ipv4 ip{};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= t.size() || t[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t inicio = pos;
    unsigned valor = 0;
    // Three digits at most keep `valor` under 1000; in "1234" the 4 is left over and fails the
    // check for a dot or the end.
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9' && pos - inicio < 3) {
      valor = valor * 10 + static_cast<unsigned>(t[pos] - '0');
      ++pos;
    }
    size_t cifras = pos - inicio;
    if (cifras == 0 || valor > 255 || (cifras > 1 && t[inicio] == '0')) return std::nullopt;
    ip[i] = static_cast<uint8_t>(valor);
  }
  if (pos != t.size()) return std::nullopt;
  return ip;
}

std::string texto_ipv4(Ipv4 ip) {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]);
}

}  // namespace duvanta
