#include "aplicacion/comandos_tarjetas.hpp"

#include <algorithm>

#include "lib/config.hpp"
#include "navegadores/navegador_de_lista.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/inventario.hpp"

namespace duvanta {

using json = nlohmann::ordered_json;

Resultado<json> comando_listar_tarjetas(Contexto& contexto, const json&) {
  Sistema& sistema = contexto.sistema;
  const auto tarjetas = inventario_tarjetas(sistema);
  Config config = contexto.ajustes.leer();
  // With the main adapter listed and no usable browser adapter, the first other listed
  // adapter becomes the browser's, and is saved: the page shows what was decided here.
  auto listada = [&](const std::string& nombre) {
    return !nombre.empty() && std::ranges::any_of(tarjetas, [&](const Tarjeta& t) { return t.nombre == nombre; });
  };
  if (listada(config.principal) && (!listada(config.tarjeta) || config.tarjeta == config.principal)) {
    auto otra = std::ranges::find_if(tarjetas, [&](const Tarjeta& t) { return t.nombre != config.principal; });
    if (otra != tarjetas.end()) {
      (void)contexto.ajustes.cambiar([&](Config& c) {
        if (c.principal == config.principal) c.tarjeta = otra->nombre;
      });
      config = contexto.ajustes.leer();
    }
  }
  const auto navegadores = sistema.buscar_navegadores();

  json lista = json::array();
  for (const auto& n : navegadores) lista.push_back(json{{"id", n.id}, {"nombre", n.nombre}});
  const Navegador* elegido = navegador_de_lista(navegadores, config.navegador);
  return json{{"tarjetas", tarjetas},
              {"principal", config.principal},
              {"elegida", config.tarjeta},
              {"navegadores", lista},
              {"navegador", elegido ? elegido->id : std::string()},
              // Why the saved choices are gone, when they are; "" otherwise.
              {"aviso", contexto.ajustes.aviso()},
              // The system's network service refuses this user the change: the page says so
              // with the permission step.
              {"permiso_negado", sistema.permiso_de_red_negado()}};
}

Resultado<json> comando_elegir_tarjeta(Contexto& contexto, const json& args) {
  const auto cual = args.at("cual").get<std::string>();
  const auto nombre = args.at("nombre").get<std::string>();
  // A failed save keeps the choice for this run, as a failed write always did.
  (void)contexto.ajustes.cambiar([&](Config& config) {
    if (cual == "principal") {
      // One adapter cannot be both.
      if (nombre == config.tarjeta) config.tarjeta.clear();
      config.principal = nombre;
    } else if (nombre != config.principal) {
      config.tarjeta = nombre;
    }
  });
  return nullptr;
}

Resultado<json> comando_aplicar(Contexto& contexto, const json&) {
  if (!contexto.sistema.tareas_listas()) return fallo(std::string(CODIGO_PREPARAR));
  auto corrido = contexto.sistema.tarea_elevada_y_esperar(Modo::ajustar);
  if (!corrido) return fallo(corrido.error());
  return nullptr;
}

Resultado<json> comando_preparar(Contexto& contexto, const json&) {
  auto preparado = contexto.sistema.preparar();
  if (!preparado) return fallo(preparado.error());
  return nullptr;
}

}  // namespace duvanta
