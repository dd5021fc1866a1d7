#include "proxy/entorno_proxy.hpp"

#include <winsock2.h>

namespace duvanta::prueba {

// The wine prefix shares the machine's network: only loopback destinations are tried.
void con_entorno_proxy(const std::function<void(const EntornoProxy&)>& f) { f(EntornoProxy{.red_propia = false, .error_de_corte = WSAECONNRESET}); }

}  // namespace duvanta::prueba
