#include "proxy/entorno_proxy.hpp"

namespace duvanta::prueba {

// The wine prefix shares the machine's network: only loopback destinations are tried.
void con_entorno_proxy(const std::function<void(const EntornoProxy&)>& f) { f(EntornoProxy{false}); }

}  // namespace duvanta::prueba
