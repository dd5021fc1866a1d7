#include "aplicacion/sesion.hpp"

#include <utility>

#include "aplicacion/registro_sesion.hpp"
#include "lib/config.hpp"
#include "lib/modo.hpp"
#include "navegadores/catalogo.hpp"
#include "navegadores/perfil.hpp"
#include "proxy/ruta.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

std::string texto_sin_tarjeta(const std::string& navegador) {
  return "Elige en Conexiones la tarjeta por la que saldrá " + navegador + ".";
}

LeerTarjeta lector_de_tarjeta(Sistema& sistema, std::string nombre) {
  // The closure owns the name but only refers to `sistema`, which must outlive each copy of the
  // reader.
  return [&sistema, nombre = std::move(nombre)]() -> std::optional<Tarjeta> {
    for (Tarjeta& t : sistema.leer_tarjetas())
      if (t.nombre == nombre) return std::move(t);
    return std::nullopt;
  };
}

Resultado<SesionIniciada> iniciar_sesion(EstadoCompartido& estado, Sistema& sistema, Ajustes& ajustes,
                                         Reloj& reloj, bool abrir, std::function<void()> al_cambiar_tarjeta,
                                         const AvanceEncendido& avance) {
  const Config config = ajustes.leer();
  if (config.principal.empty()) return fallo(std::string(TEXTO_SIN_PRINCIPAL));
  // Whatever the start-up found switched on is off before this session switches it on.
  if (auto previa = estado.usar([](Estado& e) { return e.puesta_en_orden; }); previa && previa->valid())
    previa->wait();
  if (config.tarjeta.empty()) {
    const auto navegador = navegador_elegido(sistema, config.navegador);
    return fallo(texto_sin_tarjeta(navegador ? navegador->nombre : "el navegador"));
  }

  // The slow part: elevated task and up to 45 inventory passes, with no lock held. What this
  // session switches on is recorded first, so that a crash leaves it known.
  AvanceEncendido con_registro = avance;
  con_registro.al_encender = [&] {
    (void)anotar_sesion(sistema.carpeta_sesion(), {config.tarjeta, identidad_propia()});
    if (avance.al_encender) avance.al_encender();
  };
  auto tarjeta = encender_tarjeta(sistema, reloj, config.principal, config.tarjeta, con_registro);
  if (!tarjeta) return fallo(tarjeta.error());

  return estado.usar([&](Estado& e) -> Resultado<SesionIniciada> {
    if (!e.proxy) {
      auto proxy = iniciar_proxy(ruta_de_tarjeta(*tarjeta));
      if (!proxy) return fallo(proxy.error());
      e.proxy = std::move(*proxy);
      e.tarjeta = tarjeta->nombre;
      e.inicio_sesion = std::chrono::system_clock::now();
      e.ip_publica.clear();
      // The proxy's stop ends the refresher and waits for it. A new address, gateway or
      // state of the adapter, or a metric or rule the system undid, has its source rules
      // and metrics set again.
      lanzar_refresco_ruta(lector_de_tarjeta(sistema, tarjeta->nombre), *e.proxy,
                           {*tarjeta,
                            [&sistema, al_cambiar_tarjeta] {
                              if (al_cambiar_tarjeta) al_cambiar_tarjeta();
                              sistema.tarea_elevada(Modo::ajustar);
                            },
                            [&sistema, principal = config.principal](const Tarjeta& t) {
                              return sistema.revisar_salida(principal, t.nombre);
                            }});
    }
    const uint16_t puerto = e.proxy->puerto;
    if (abrir && !e.navegador_pid) {
      auto pid = abrir_navegador(sistema, puerto, config.navegador);
      if (!pid) return fallo(pid.error());
      e.navegador_pid = *pid;
    }
    return SesionIniciada{std::move(*tarjeta), puerto};
  });
}

Resultado<void> reabrir_navegador(EstadoCompartido& estado, Sistema& sistema, const std::string& navegador) {
  return estado.usar([&](Estado& e) -> Resultado<void> {
    if (!e.proxy) return fallo(std::string(TEXTO_SIN_SESION));
    // Checked under the same lock as the launch, so two calls at once cannot both open a browser.
    if (!sistema.procesos_del_perfil().empty()) return {};
    auto pid = abrir_navegador(sistema, e.proxy->puerto, navegador);
    if (!pid) return fallo(pid.error());
    e.navegador_pid = *pid;
    return {};
  });
}

void apagar_tarjeta_sin_sesion(Sistema& sistema, const Config& config, const BuscarProceso& buscar) {
  try {
    const auto carpeta = sistema.carpeta_sesion();
    const auto registro = leer_sesion(carpeta);
    const std::string arranque = identidad_propia().arranque;
    if (!sesion_huerfana(registro, arranque, buscar)) {
      // Another boot's record names nothing left on.
      if (registro && registro->programa.arranque != arranque) borrar_sesion(carpeta);
      return;
    }
    // Only the adapter the record names, while it is still the chosen browser adapter.
    if (registro->tarjeta != config.tarjeta || config.principal.empty() || config.principal == config.tarjeta) {
      borrar_sesion(carpeta);
      return;
    }
    if (!sistema.tareas_listas()) return;
    for (const Tarjeta& t : sistema.leer_tarjetas())
      if (t.nombre == config.tarjeta) {
        if (t.estado != EstadoTarjeta::apagada) sistema.tarea_elevada(Modo::apagar);
        break;
      }
    borrar_sesion(carpeta);
  } catch (...) {
  }
}

void lanzar_apagado_inicial(EstadoCompartido& estado, Sistema& sistema, Config config, ColaTrabajos& trabajos) {
  auto hecho = std::make_shared<std::promise<void>>();
  (void)estado.usar([&](Estado& e) { e.puesta_en_orden = hecho->get_future().share(); });
  auto apagado = [&sistema, config = std::move(config), hecho] {
    apagar_tarjeta_sin_sesion(sistema, config);
    hecho->set_value();
  };
  // A session start waits for it: it runs, on the pool or here.
  if (!trabajos.encargar(apagado)) apagado();
}

Resultado<void> detener_sesion(EstadoCompartido& estado, Sistema& sistema, Apagado apagado) {
  std::shared_ptr<ProxyLocal> proxy;
  auto pid = estado.usar([&](Estado& e) {
    proxy = std::exchange(e.proxy, nullptr);
    return std::exchange(e.navegador_pid, std::nullopt);
  });
  if (!pid) return fallo(pid.error());
  if (proxy) proxy->detener();
  proxy.reset();

  const bool habia_navegador = pid->has_value();
  try {
    if (habia_navegador) sistema.cerrar_navegador();
  } catch (...) {
  }
  try {
    if (habia_navegador || apagado == Apagado::siempre) sistema.tarea_elevada(Modo::apagar);
    borrar_sesion(sistema.carpeta_sesion());
  } catch (...) {
  }
  return {};
}

}  // namespace duvanta
