#include "aplicacion/comandos_ventana.hpp"

namespace duvanta {

Resultado<nlohmann::ordered_json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::ordered_json&) {
  contexto.shell.mostrar_ventana();
  return nullptr;
}

Resultado<nlohmann::ordered_json> comando_bandeja_estado(Contexto& contexto, const nlohmann::ordered_json& args) {
  const bool activo = args.at("activo").get<bool>();
  const auto& navegador = args.at("navegador");
  const std::string nombre = navegador.is_null() ? "el navegador" : navegador.get<std::string>();
  contexto.shell.fijar_bandeja(activo, "Duvanta · " + args.at("texto").get<std::string>());
  contexto.shell.fijar_menu(activo ? "Parar" : "Iniciar", "Abrir " + nombre, activo);
  return nullptr;
}

}  // namespace duvanta
