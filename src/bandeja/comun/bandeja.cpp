#include "bandeja/comun/bandeja.hpp"

#include <utility>

#include "lib/modo.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {

const std::vector<ItemMenu>& menu_bandeja() {
  static const std::vector<ItemMenu> menu = {
      {"abrir", "Abrir Duvanta", true},
      {"navegador", "Abrir el navegador", false},
      {"boton", "Iniciar", true},
      {"", "", true},
      {"salir", "Salir (detiene todo)", true},
  };
  return menu;
}

void elegir_item_bandeja(std::string_view id, Shell& shell) {
  if (id == "abrir")
    shell.mostrar_ventana();
  else if (id == "boton")
    shell.emitir("bandeja-boton", nullptr);
  else if (id == "navegador")
    shell.emitir("bandeja-navegador", nullptr);
  else if (id == "salir")
    shell.cerrar_ventana();
}

Resultado<nlohmann::json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::json&) {
  contexto.shell.mostrar_ventana();
  return nullptr;
}

Resultado<nlohmann::json> comando_bandeja_estado(Contexto& contexto, const nlohmann::json& args) {
  const bool activo = args.at("activo").get<bool>();
  const auto& navegador = args.at("navegador");
  const std::string nombre = navegador.is_null() ? "el navegador" : navegador.get<std::string>();
  contexto.shell.fijar_bandeja(activo, "Duvanta · " + args.at("texto").get<std::string>());
  contexto.shell.fijar_menu(activo ? "Parar" : "Iniciar", "Abrir " + nombre, activo);
  return nullptr;
}

void limpiar_al_cerrar(EstadoCompartido& estado, Sistema& sistema) {
  Resultado<std::optional<uint32_t>> pid;
  try {
    pid = estado.usar([](Estado& e) {
      if (auto sesion = std::exchange(e.sesion, nullptr)) sesion->parar->store(true);
      return std::exchange(e.navegador_pid, std::nullopt);
    });
  } catch (...) {
    return;
  }
  if (!pid || !*pid) return;
  // The program ends after this whatever happens here.
  try {
    sistema.cerrar_navegador();
  } catch (...) {
  }
  try {
    sistema.tarea_elevada(Modo::apagar);
  } catch (...) {
  }
}

}  // namespace duvanta
