#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "proxy/ipv4.hpp"

namespace duvanta {

// A standard recursive query for the A record of `nombre` (trailing dots removed, labels
// as received). Nothing for a name the servers would reject anyway: no labels, an empty
// label or one longer than 63 bytes.
std::optional<std::vector<uint8_t>> consulta_dns(uint16_t id, std::string_view nombre);

struct RespuestaDns {
  Ipv4 ip{};
  uint32_t ttl = 0;

  bool operator==(const RespuestaDns&) const = default;
};

// The first A record of a reply to query `id`, or nothing when the reply is an error, has
// another ID, holds no A record or runs past its end.
std::optional<RespuestaDns> leer_respuesta_dns(std::span<const uint8_t> datos, uint16_t id);

}  // namespace duvanta
