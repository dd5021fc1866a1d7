#pragma once
// Where the proxy's behaviour tests run: a network namespace of their own on Linux, the
// loopback of the wine prefix on Windows.
#include <functional>

namespace duvanta::prueba {

struct EntornoProxy {
  // The test owns the network: destinations beyond loopback may be tried, nothing leaves.
  bool red_propia = false;
  // The socket error of a read on a connection the peer reset; 0 where no reset can be made
  // (wine closes every socket gracefully, whatever its linger).
  int error_de_corte = 0;
};

// Runs `f` where proxies may be started and reached on 127.0.0.1; where that cannot be, skips
// the calling test without running it.
void con_entorno_proxy(const std::function<void(const EntornoProxy&)>& f);

}  // namespace duvanta::prueba
