#pragma once
#include <optional>
#include <shared_mutex>
#include <vector>

#include "lib/custodia.hpp"
#include "proxy/ipv4.hpp"

namespace duvanta {

// Where outgoing connections leave and which name servers are asked.
struct RutaProxy {
  std::optional<Ipv4> ip;
  std::vector<Ipv4> dns;
  // Index of the link that owns `ip` when the route was built or refreshed (0: none found),
  // so that a connection binds without looking it up. Derived from `ip`: not part of what
  // makes two routes the same.
  unsigned enlace = 0;

  bool operator==(const RutaProxy& otra) const { return ip == otra.ip && dns == otra.dns; }
};

// The route as the proxy shares it: written by the route refresher, read at the start of
// every connection. A broken lock reads as an empty route.
struct RutaCompartida : Custodia<RutaProxy, std::shared_mutex> {
  // The route as it is now; empty when the lock is broken.
  RutaProxy copia() const { return leer([](const RutaProxy& r) { return r; }).value_or(RutaProxy{}); }
  // Whether the route's address is still `ip`.
  bool sigue_en(const std::optional<Ipv4>& ip) const {
    return leer([&](const RutaProxy& r) { return r.ip == ip; }).value_or(false);
  }
};

}  // namespace duvanta
