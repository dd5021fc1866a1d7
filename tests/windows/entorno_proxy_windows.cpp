#include "proxy/entorno_proxy.hpp"

namespace duvanta::prueba {

// The wine prefix shares the machine's network: only loopback destinations are tried. Its
// sockets never reset a connection (the relay's resets are tested on Linux: relevo_hilos_test).
void con_entorno_proxy(const std::function<void(const EntornoProxy&)>& f) { f(EntornoProxy{.red_propia = false}); }

}  // namespace duvanta::prueba
