/*
 * Repeats the address-to-link lookup for one connection's copy of the route, taking 0 without an
 * address, and writes only when the index differs.
 */
#include "proxy/enlace_ruta.hpp"

#include "proxy/salida.hpp"

namespace duvanta {

unsigned buscar_enlace_de_nuevo(RutaCompartida& compartida, RutaProxy& ruta) {
  const unsigned conocido = ruta.enlace;
  const unsigned indice = ruta.ip ? indice_de_enlace(*ruta.ip) : 0;
  if (indice != conocido) {
    (void)compartida.usar([&](RutaProxy& r) {
      if (r.ip == ruta.ip && r.enlace == conocido) r.enlace = indice;
    });
    ruta.enlace = indice;
  }
  return indice;
}

}  // namespace duvanta
