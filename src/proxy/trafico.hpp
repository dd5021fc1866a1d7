#pragma once
#include <atomic>
#include <cstdint>

namespace duvanta {

// Bytes a proxy's tunnels have written, by direction: to the destinations (sent by the
// browser) and to the clients (received by it). The handshakes' own bytes are not counted.
struct Trafico {
  std::atomic<uint64_t> enviados{0};
  std::atomic<uint64_t> recibidos{0};

  uint64_t total() const { return enviados.load() + recibidos.load(); }
};

}  // namespace duvanta
