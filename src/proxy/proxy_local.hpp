#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace duvanta {

// An IPv4 address, in network order.
using Ipv4 = std::array<uint8_t, 4>;

// Where outgoing connections leave and which name servers are asked.
struct RutaProxy {
  std::optional<Ipv4> ip;
  std::vector<Ipv4> dns;

  bool operator==(const RutaProxy&) const = default;
};

// The route as the proxy shares it: written by the route refresher, read at the start of
// every connection.
struct RutaCompartida {
  std::shared_mutex lock;
  RutaProxy ruta;
  bool rota = false;  // a writer failed while holding the lock
};

// Handle of a running proxy. The pieces are shared with the accept thread and every
// connection, so relaying connections keep them alive after the handle is dropped.
struct ProxyLocal {
  std::shared_ptr<RutaCompartida> ruta = std::make_shared<RutaCompartida>();
  std::shared_ptr<std::atomic<bool>> parar = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint64_t>> conexiones = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> datos = std::make_shared<std::atomic<uint64_t>>(0);
  uint16_t puerto = 0;
};

}  // namespace duvanta
