#include "proxy/ruta.hpp"

#include <future>
#include <tuple>

#include "proxy/avisos_red.hpp"
#include "proxy/hilos.hpp"
#include "proxy/proxy_local.hpp"
#include "proxy/salida.hpp"

namespace duvanta {

RutaProxy ruta_de_tarjeta(const Tarjeta& tarjeta) {
  RutaProxy ruta;
  // An adapter that lost its link keeps its address on some systems; connections through it
  // would wait for a timeout, so they are refused at once until it is up again.
  if (tarjeta.estado != EstadoTarjeta::arriba) return ruta;
  ruta.ip = leer_ipv4(tarjeta.ip);
  ruta.enlace = tarjeta.indice;
  for (const auto& d : tarjeta.dns)
    if (auto ip = leer_ipv4(d)) ruta.dns.push_back(*ip);
  return ruta;
}

RutaProxy con_enlace(RutaProxy ruta) {
  ruta.enlace = ruta.ip ? indice_de_enlace(*ruta.ip) : 0;
  return ruta;
}

std::optional<Tarjeta> refrescar_ruta_una_vez(const LeerTarjeta& leer, RutaCompartida& ruta, bool con_salida) {
  auto t = leer();
  if (!t) return t;
  RutaProxy nueva = ruta_de_tarjeta(*t);
  // An inventory that knows no link index: the address's link, looked up.
  if (nueva.enlace == 0) nueva = con_enlace(std::move(nueva));
  // Without its rules and table the adapter takes no new connection.
  if (!con_salida) nueva.ip.reset();
  (void)ruta.usar([&](RutaProxy& r) { r = std::move(nueva); });
  return t;
}

void refrescar_ruta(const LeerTarjeta& leer, RutaCompartida& ruta, const std::function<bool()>& tic,
                    Vigilancia vigilancia, const std::function<void()>& al_perder) {
  auto clave = [](const Tarjeta& t) { return std::tie(t.ip, t.puerta, t.estado); };
  bool estaba_completa = true;
  // The adapter's own address, as the route had it: only losing or changing that cuts what
  // was bound to it; a route undone by the system only stops new connections.
  auto propia = ruta.copia().ip;
  while (tic()) {
    auto t = leer();
    if (!t) continue;
    const RevisionSalida revision = vigilancia.revisar ? vigilancia.revisar(*t) : RevisionSalida{};
    (void)refrescar_ruta_una_vez([&] { return t; }, ruta, revision.navegador.empty());
    const auto ahora = ruta_de_tarjeta(*t).ip;
    if (propia && ahora != propia && al_perder) al_perder();
    propia = ahora;
    const bool deshecha = estaba_completa && !revision.completa();
    estaba_completa = revision.completa();
    if (clave(*t) == clave(vigilancia.vista) && !deshecha) continue;
    vigilancia.vista = std::move(*t);
    if (vigilancia.al_cambiar) vigilancia.al_cambiar();
  }
}

bool lanzar_refresco_ruta(LeerTarjeta leer, ProxyLocal& proxy, Vigilancia vigilancia,
                          std::chrono::milliseconds periodo) {
  auto avisos = std::make_shared<AvisosRed>();
  proxy.parada->al_pedir([avisos] { avisos->despertar(); });
  auto terminado = std::make_shared<std::promise<void>>();
  auto futuro = terminado->get_future().share();
  // The thread holds the route and the stop, never the handle: the handle's last owner
  // waits for this thread in its stop.
  const bool lanzado = lanzar_hilo([leer = std::move(leer), ruta = proxy.ruta, parada = proxy.parada, datos = proxy.datos, terminado,
                                    vigilancia = std::move(vigilancia), avisos, periodo] {
    auto tic = [&] {
      (void)avisos->esperar(periodo);
      return !parada->pedida();
    };
    refrescar_ruta(leer, *ruta, tic, vigilancia, [datos] { cortar_tuneles(datos); });
    terminado->set_value();
  });
  if (lanzado) proxy.refresco_terminado = std::move(futuro);
  return lanzado;
}

}  // namespace duvanta
