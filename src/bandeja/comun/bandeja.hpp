#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/contexto.hpp"
#include "lib/estado.hpp"
#include "lib/resultado.hpp"
#include "lib/shell.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

inline constexpr std::string_view ID_BANDEJA = "bandeja";
inline constexpr std::string_view TOOLTIP_INICIAL = "Duvanta · Detenido";

// One entry of the tray menu; an empty id is the separator.
struct ItemMenu {
  std::string id;
  std::string texto;
  bool activo;
};

// The tray menu as it is created, in order.
const std::vector<ItemMenu>& menu_bandeja();

// What choosing a tray menu item does; unknown ids do nothing.
void elegir_item_bandeja(std::string_view id, Shell& shell);

// Commands for the page.
Resultado<nlohmann::json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_bandeja_estado(Contexto& contexto, const nlohmann::json& args);

// Runs when the main window is destroyed: stops the proxy and, when a browser was launched,
// closes it and switches its adapter off. A broken state lock skips all of it.
void limpiar_al_cerrar(EstadoCompartido& estado, Sistema& sistema);

}  // namespace duvanta
