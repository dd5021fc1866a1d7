#include "aplicacion/comandos_sesion.hpp"

#include "actualizacion/ajustes_compilacion.hpp"  // generated from the build settings
#include "aplicacion/historial.hpp"
#include "aplicacion/sesion.hpp"
#include "diagnostico/prueba_conexion.hpp"
#include "diagnostico/ubicacion.hpp"
#include "lib/constantes.hpp"
#include "navegadores/catalogo.hpp"

namespace duvanta {

using json = nlohmann::ordered_json;

namespace {

std::string_view nombre_paso(PasoEncendido paso) {
  switch (paso) {
    case PasoEncendido::encender:
      return "encender";
    case PasoEncendido::direccion:
      return "direccion";
    case PasoEncendido::ruta:
      return "ruta";
  }
  return "";
}

}  // namespace

Resultado<json> comando_iniciar(Contexto& contexto, const json& args) {
  EstadoCompartido& estado = contexto.estado;
  InicioEnCurso inicio{.desde = contexto.reloj.ahora()};
  const auto cancelar = inicio.cancelar;
  if (auto puesto = estado.usar([&](Estado& e) {
        e.inicio = inicio;
        if (!e.proxy) {
          e.parada_pedida = false;
          e.ultima_sesion.reset();
        }
      });
      !puesto)
    return fallo(puesto.error());
  const AvanceEncendido avance{
      [&estado](PasoEncendido paso) {
        (void)estado.usar([&](Estado& e) {
          if (e.inicio) e.inicio->paso = paso;
        });
      },
      [cancelar] { return cancelar->load(); }};
  auto iniciada = iniciar_sesion(estado, contexto.sistema, contexto.ajustes, contexto.reloj,
                                 args.at("abrir").get<bool>(),
                                 // The page lists the adapters again, so it shows what happened.
                                 [&shell = contexto.shell] { shell.emitir("tarjeta-cambiada", nullptr); }, avance);
  // Only this start's record goes: a second `iniciar` may have replaced it meanwhile.
  (void)estado.usar([&](Estado& e) {
    if (e.inicio && e.inicio->cancelar == cancelar) e.inicio.reset();
  });
  if (!iniciada) return fallo(iniciada.error());
  return json{{"tarjeta", iniciada->tarjeta}, {"puerto", iniciada->puerto}};
}

Resultado<json> comando_cancelar_inicio(Contexto& contexto, const json&) {
  if (auto hecho = contexto.estado.usar([](Estado& e) {
        if (e.inicio) e.inicio->cancelar->store(true);
      });
      !hecho)
    return fallo(hecho.error());
  return nullptr;
}

Resultado<json> comando_parar(Contexto& contexto, const json&) {
  // The desktop is told only of a session that ends by itself.
  (void)contexto.estado.usar([](Estado& e) { e.parada_pedida = true; });
  if (auto parado = parar_y_anotar(contexto); !parado)
    return fallo(parado.error());
  return nullptr;
}

Resultado<json> comando_historial(Contexto& contexto, const json&) {
  return json(leer_historial(contexto.ajustes.carpeta()));
}

Resultado<json> comando_reabrir_firefox(Contexto& contexto, const json&) {
  if (auto abierto = reabrir_navegador(contexto.estado, contexto.sistema, contexto.ajustes.leer().navegador); !abierto)
    return fallo(abierto.error());
  return nullptr;
}

Resultado<json> comando_estado(Contexto& contexto, const json&) {
  Sistema& sistema = contexto.sistema;
  const std::string elegido = contexto.ajustes.leer().navegador;
  // All under the lock: one consistent view of the session.
  return contexto.estado.usar([&](Estado& e) {
    const bool abierto = e.navegador_pid && !sistema.procesos_del_perfil().empty();
    const auto navegador = navegador_elegido(sistema, elegido);
    // The route refresher leaves the route without an address exactly while the adapter
    // cannot carry the session: no carrier, address or gateway, or its routing undone.
    const bool salida = e.proxy && e.proxy->ruta->copia().ip.has_value();
    json inicio = nullptr;
    if (e.inicio)
      inicio = json{{"paso", nombre_paso(e.inicio->paso)},
                    {"segundos", std::chrono::duration_cast<std::chrono::seconds>(contexto.reloj.ahora() - e.inicio->desde).count()}};
    return json{
        {"activo", e.proxy != nullptr},
        {"salida", salida},
        // The start under way: its step and the seconds it has taken; null otherwise.
        {"inicio", inicio},
        // The connection test's step under way; null when none runs.
        {"prueba", e.paso_prueba.empty() ? json(nullptr) : json(e.paso_prueba)},
        // The last session, from its stop until the next start.
        {"ultima", e.ultima_sesion ? json(*e.ultima_sesion) : json(nullptr)},
        {"tarjeta", e.tarjeta},
        {"firefox", abierto},
        {"navegador", navegador ? navegador->nombre : std::string("el navegador")},
        {"conexiones", e.proxy ? e.proxy->conexiones->load() : 0},
        {"datos", e.proxy ? e.proxy->datos->total() : 0},
        {"version", VERSION},
        {"so", sistema.nombre_so()},
        // The maker's support address, for the page's texts.
        {"soporte", compilacion::CORREO_SOPORTE},
    };
  });
}

Resultado<json> comando_ip_publica(Contexto& contexto, const json&) {
  auto puerto = contexto.estado.usar([](Estado& e) -> Resultado<uint16_t> {
    if (!e.proxy) return fallo("Detenido");
    return e.proxy->puerto;
  });
  if (!puerto) return fallo(puerto.error());
  // No lock while the network is used.
  auto ubicacion = ubicacion_por_proxy(*puerto);
  if (ubicacion && ubicacion->contains("ip") && (*ubicacion)["ip"].is_string())
    (void)contexto.estado.usar([&](Estado& e) {
      if (e.proxy && e.proxy->puerto == *puerto) e.ip_publica = (*ubicacion)["ip"].get<std::string>();
    });
  return ubicacion;
}

Resultado<json> comando_probar_conexion(Contexto& contexto, const json&) {
  struct Foto {
    RutaProxy ruta;
    uint16_t puerto;
  };
  auto foto = contexto.estado.usar([](Estado& e) -> Resultado<Foto> {
    if (!e.proxy) return fallo(std::string(TEXTO_SIN_SESION));
    auto ruta = e.proxy->ruta->leer([](const RutaProxy& r) { return r; });
    if (!ruta) return fallo(ruta.error());
    return Foto{std::move(*ruta), e.proxy->puerto};
  });
  if (!foto) return fallo(foto.error());
  EstadoCompartido& estado = contexto.estado;
  auto poner_paso = [&estado](std::string_view paso) {
    (void)estado.usar([&](Estado& e) { e.paso_prueba = paso; });
  };
  auto r = probar(foto->ruta, foto->puerto, reloj_real(), {}, poner_paso);
  poner_paso("");
  return r;
}

}  // namespace duvanta
