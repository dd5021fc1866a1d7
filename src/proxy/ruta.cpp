#include "proxy/ruta.hpp"

#include <future>
#include <tuple>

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

std::optional<Tarjeta> refrescar_ruta_una_vez(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta) {
  for (Tarjeta& t : sistema.leer_tarjetas()) {
    if (t.nombre != nombre) continue;
    RutaProxy nueva = con_enlace(ruta_de_tarjeta(t));
    (void)ruta.usar([&](RutaProxy& r) { r = std::move(nueva); });
    return std::move(t);
  }
  return std::nullopt;
}

void refrescar_ruta(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta,
                    const std::function<bool()>& tic, Vigilancia vigilancia) {
  auto clave = [](const Tarjeta& t) { return std::tie(t.ip, t.puerta, t.estado); };
  while (tic()) {
    auto t = refrescar_ruta_una_vez(sistema, nombre, ruta);
    if (!t || clave(*t) == clave(vigilancia.vista)) continue;
    vigilancia.vista = std::move(*t);
    if (vigilancia.al_cambiar) vigilancia.al_cambiar();
  }
}

bool lanzar_refresco_ruta(Sistema& sistema, std::string nombre, ProxyLocal& proxy, Vigilancia vigilancia) {
  auto terminado = std::make_shared<std::promise<void>>();
  auto futuro = terminado->get_future().share();
  // The thread holds the route and the stop, never the handle: the handle's last owner
  // waits for this thread in its stop.
  const bool lanzado = lanzar_hilo([&sistema, nombre = std::move(nombre), ruta = proxy.ruta,
                                    parada = proxy.parada, terminado, vigilancia = std::move(vigilancia)] {
    refrescar_ruta(sistema, nombre, *ruta, [&] { return !parada->esperar(PERIODO_REFRESCO); }, vigilancia);
    terminado->set_value();
  });
  if (lanzado) proxy.refresco_terminado = std::move(futuro);
  return lanzado;
}

}  // namespace duvanta
