#include "aplicacion/comandos_tarjetas.hpp"

#include "lib/config.hpp"
#include "navegadores/navegador_de_lista.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/inventario.hpp"

namespace duvanta {

using json = nlohmann::ordered_json;

Resultado<json> comando_listar_tarjetas(Contexto& contexto, const json&) {
  Sistema& sistema = contexto.sistema;
  const auto tarjetas = inventario_tarjetas(sistema);
  const Config config = cargar_config(sistema.carpeta_ajustes());
  const auto navegadores = sistema.buscar_navegadores();

  json lista = json::array();
  for (const auto& n : navegadores) lista.push_back(json{{"id", n.id}, {"nombre", n.nombre}});
  const Navegador* elegido = navegador_de_lista(navegadores, config.navegador);
  return json{{"tarjetas", tarjetas},
              {"principal", config.principal},
              {"elegida", config.tarjeta},
              {"navegadores", lista},
              {"navegador", elegido ? elegido->id : std::string()}};
}

Resultado<json> comando_elegir_tarjeta(Contexto& contexto, const json& args) {
  const auto cual = args.at("cual").get<std::string>();
  const auto nombre = args.at("nombre").get<std::string>();
  const auto carpeta = contexto.sistema.carpeta_ajustes();
  Config config = cargar_config(carpeta);
  if (cual == "principal") {
    // One adapter cannot be both.
    if (nombre == config.tarjeta) config.tarjeta.clear();
    config.principal = nombre;
  } else if (nombre != config.principal) {
    config.tarjeta = nombre;
  }
  guardar_config(carpeta, config);
  return nullptr;
}

Resultado<json> comando_aplicar(Contexto& contexto, const json&) {
  if (!contexto.sistema.tareas_listas()) return fallo(std::string(CODIGO_PREPARAR));
  contexto.sistema.tarea_elevada_y_esperar(Modo::ajustar);
  return nullptr;
}

Resultado<json> comando_preparar(Contexto& contexto, const json&) {
  auto preparado = contexto.sistema.preparar();
  if (!preparado) return fallo(preparado.error());
  return nullptr;
}

}  // namespace duvanta
