/*
 * Starts a proxy in order: claim a port, make the listener non-blocking, fill the shared route,
 * then hand socket and shared pieces to servir_proxy. Until that hand-over succeeds the socket
 * belongs to this code, which closes it on each failure.
 */
#include "proxy/proxy_local.hpp"

#include "proxy/ruta.hpp"
#include "proxy/salida.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

// A listening socket on 127.0.0.1:puerto, or -1.
int escuchar_en(uint16_t puerto) {
  int s = zocalo_tcp();
  if (s < 0) return -1;
  if (!ligar_zocalo(s, Ipv4{127, 0, 0, 1}, puerto) || !escuchar_zocalo(s, 128)) {
    cerrar_zocalo(s);
    return -1;
  }
  return s;
}

}  // namespace

Resultado<std::shared_ptr<ProxyLocal>> iniciar_proxy(RutaProxy ruta, LimitesProxy limites) {
  int escucha = -1;
  uint16_t puerto = PRIMER_PUERTO_PROXY;
  for (; puerto <= ULTIMO_PUERTO_PROXY; ++puerto)
    if ((escucha = escuchar_en(puerto)) >= 0) break;
  if (escucha < 0) return fallo(std::string(TEXTO_SIN_PUERTO));

  if (!modo_no_bloqueante(escucha, true)) {
    // Read before closing, since the close may replace the last error.
    std::string error = error_zocalo();
    cerrar_zocalo(escucha);
    return fallo(error);
  }

  auto proxy = std::make_shared<ProxyLocal>();
  if (ruta.enlace == 0) ruta = con_enlace(std::move(ruta));
  proxy->ruta->usar([&](RutaProxy& r) { r = std::move(ruta); });
  proxy->puerto = puerto;
  std::promise<void> cerrada;
  auto futuro = cerrada.get_future().share();
  PiezasProxy piezas{proxy->ruta, std::make_shared<CacheDns>(), proxy->datos, proxy->conexiones, proxy->parada,
                     limites};
  if (!servir_proxy(escucha, std::move(piezas), std::move(cerrada))) {
    cerrar_zocalo(escucha);
    return fallo(std::string("no se pudo crear el hilo del proxy"));
  }
  // Set only once serving has started: on the failure path above, the handle's destructor calls
  // detener, which skips a future that is not valid.
  proxy->escucha_cerrada = std::move(futuro);
  return proxy;
}

}  // namespace duvanta
