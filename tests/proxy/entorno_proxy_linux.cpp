#include "proxy/entorno_proxy.hpp"

#include <cerrno>

#include "proxy/red_prueba.hpp"

namespace duvanta::prueba {

// In a namespace with only lo: the proxy's fixed ports meet no other program, and any
// address off loopback has no route.
void con_entorno_proxy(const std::function<void(const EntornoProxy&)>& f) {
  NECESITA_ROOT();
  en_red_aislada([&] { f(EntornoProxy{.red_propia = true, .error_de_corte = ECONNRESET}); });
}

}  // namespace duvanta::prueba
