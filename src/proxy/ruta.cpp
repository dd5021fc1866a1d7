#include "proxy/ruta.hpp"

#include "proxy/hilos.hpp"

namespace duvanta {

RutaProxy ruta_de_tarjeta(const Tarjeta& tarjeta) {
  RutaProxy ruta;
  ruta.ip = leer_ipv4(tarjeta.ip);
  for (const auto& d : tarjeta.dns)
    if (auto ip = leer_ipv4(d)) ruta.dns.push_back(*ip);
  return ruta;
}

void refrescar_ruta_una_vez(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta) {
  for (const Tarjeta& t : sistema.leer_tarjetas()) {
    if (t.nombre != nombre) continue;
    RutaProxy nueva = ruta_de_tarjeta(t);
    std::unique_lock g(ruta.lock);
    if (!ruta.rota) ruta.ruta = std::move(nueva);
    return;
  }
}

void refrescar_ruta(Sistema& sistema, EstadoCompartido& estado, Reloj& reloj, std::string nombre,
                    std::shared_ptr<RutaCompartida> ruta) {
  while (true) {
    reloj.dormir(std::chrono::seconds(15));
    // Only while this route's proxy is the running one: a stop followed by a new start must
    // not leave this refresher running beside the new one.
    auto sigue = estado.usar([&](Estado& e) { return e.sesion && e.sesion->ruta == ruta; });
    if (!sigue || !*sigue) return;
    refrescar_ruta_una_vez(sistema, nombre, *ruta);
  }
}

bool lanzar_refresco_ruta(Sistema& sistema, EstadoCompartido& estado, Reloj& reloj, std::string nombre,
                          std::shared_ptr<RutaCompartida> ruta) {
  return lanzar_hilo([&sistema, &estado, &reloj, nombre = std::move(nombre), ruta = std::move(ruta)] {
    refrescar_ruta(sistema, estado, reloj, nombre, ruta);
  });
}

}  // namespace duvanta
