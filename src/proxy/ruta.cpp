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
  if (tarjeta.estado != "Up") return ruta;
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

std::optional<Tarjeta> refrescar_ruta_una_vez(const LeerTarjeta& leer, RutaCompartida& ruta) {
  auto t = leer();
  if (!t) return t;
  RutaProxy nueva = ruta_de_tarjeta(*t);
  // An inventory that knows no link index: the address's link, looked up.
  if (nueva.enlace == 0) nueva = con_enlace(std::move(nueva));
  (void)ruta.usar([&](RutaProxy& r) { r = std::move(nueva); });
  return t;
}

void refrescar_ruta(const LeerTarjeta& leer, RutaCompartida& ruta, const std::function<bool()>& tic,
                    Vigilancia vigilancia, const std::function<void()>& al_perder) {
  auto clave = [](const Tarjeta& t) { return std::tie(t.ip, t.puerta, t.estado); };
  bool estaba_en_orden = true;
  while (tic()) {
    const auto antes = ruta.copia().ip;
    auto t = refrescar_ruta_una_vez(leer, ruta);
    if (antes && ruta.copia().ip != antes && al_perder) al_perder();
    if (!t) continue;
    const bool en_orden = !vigilancia.en_orden || vigilancia.en_orden(*t);
    const bool deshecho = estaba_en_orden && !en_orden;
    estaba_en_orden = en_orden;
    if (clave(*t) == clave(vigilancia.vista) && !deshecho) continue;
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
