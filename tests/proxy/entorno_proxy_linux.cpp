#include "proxy/entorno_proxy.hpp"

#include "proxy/red_prueba.hpp"

namespace duvanta::prueba {

// In a namespace with only lo: the proxy's fixed ports meet no other program, and any
// address off loopback has no route.
void con_entorno_proxy(const std::function<void(const EntornoProxy&)>& f) {
  NECESITA_ROOT();
  en_red_aislada([&] { f(EntornoProxy{true}); });
}

}  // namespace duvanta::prueba
