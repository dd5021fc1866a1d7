#pragma once
#include "proxy/ruta_proxy.hpp"

namespace duvanta {

// Looks up again the link that holds the address of `ruta` (a connection's copy of the
// shared route) and returns it. When it moved, the copy and the shared route (if it still
// holds the same address and the old link) take it, so later connections bind to it at once.
unsigned buscar_enlace_de_nuevo(RutaCompartida& compartida, RutaProxy& ruta);

}  // namespace duvanta
