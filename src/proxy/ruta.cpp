#include "proxy/ruta.hpp"

#include <future>

#include "proxy/hilos.hpp"
#include "proxy/salida.hpp"

namespace duvanta {

RutaProxy ruta_de_tarjeta(const Tarjeta& tarjeta) {
  RutaProxy ruta;
  ruta.ip = leer_ipv4(tarjeta.ip);
  for (const auto& d : tarjeta.dns)
    if (auto ip = leer_ipv4(d)) ruta.dns.push_back(*ip);
  return ruta;
}

RutaProxy con_enlace(RutaProxy ruta) {
  ruta.enlace = ruta.ip ? indice_de_enlace(*ruta.ip) : 0;
  return ruta;
}

void refrescar_ruta_una_vez(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta) {
  for (const Tarjeta& t : sistema.leer_tarjetas()) {
    if (t.nombre != nombre) continue;
    RutaProxy nueva = con_enlace(ruta_de_tarjeta(t));
    (void)ruta.usar([&](RutaProxy& r) { r = std::move(nueva); });
    return;
  }
}

void refrescar_ruta(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta,
                    const std::function<bool()>& tic) {
  while (tic()) refrescar_ruta_una_vez(sistema, nombre, ruta);
}

bool lanzar_refresco_ruta(Sistema& sistema, std::string nombre, ProxyLocal& proxy) {
  auto terminado = std::make_shared<std::promise<void>>();
  auto futuro = terminado->get_future().share();
  // The thread holds the route and the stop, never the handle: the handle's last owner
  // waits for this thread in its stop.
  const bool lanzado = lanzar_hilo([&sistema, nombre = std::move(nombre), ruta = proxy.ruta,
                                    parada = proxy.parada, terminado] {
    refrescar_ruta(sistema, nombre, *ruta, [&] { return !parada->esperar(PERIODO_REFRESCO); });
    terminado->set_value();
  });
  if (lanzado) proxy.refresco_terminado = std::move(futuro);
  return lanzado;
}

}  // namespace duvanta
