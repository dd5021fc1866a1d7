#include "proxy/ruta.hpp"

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

void refrescar_ruta(Sistema& sistema, Reloj& reloj, std::string nombre, std::weak_ptr<ProxyLocal> proxy) {
  while (true) {
    reloj.dormir(std::chrono::seconds(15));
    // Only while its own proxy runs: a stop followed by a new start must not leave this
    // refresher running beside the new one.
    auto vivo = proxy.lock();
    if (!vivo || vivo->detenido()) return;
    refrescar_ruta_una_vez(sistema, nombre, *vivo->ruta);
  }
}

bool lanzar_refresco_ruta(Sistema& sistema, Reloj& reloj, std::string nombre, std::weak_ptr<ProxyLocal> proxy) {
  return lanzar_hilo([&sistema, &reloj, nombre = std::move(nombre), proxy = std::move(proxy)] {
    refrescar_ruta(sistema, reloj, nombre, proxy);
  });
}

}  // namespace duvanta
