#pragma once
#include <cstdint>

#include "proxy/ipv4.hpp"

namespace duvanta {

// The two ends of a TCP connection as seen from one of its sockets.
struct ExtremosTcp {
  Ipv4 local{};
  uint16_t puerto_local = 0;
  Ipv4 remoto{};
  uint16_t puerto_remoto = 0;
  bool operator==(const ExtremosTcp&) const = default;
};

}  // namespace duvanta
