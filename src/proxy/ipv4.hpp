#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace duvanta {

// An IPv4 address, in network order.
using Ipv4 = std::array<uint8_t, 4>;

// Strict dotted-decimal: exactly four decimal octets, at most 15 characters. Leading zeros
// are refused, since other parsers read them as octal.
std::optional<Ipv4> leer_ipv4(std::string_view texto);

std::string texto_ipv4(Ipv4 ip);

}  // namespace duvanta
