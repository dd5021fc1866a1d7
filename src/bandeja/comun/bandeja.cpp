/*
 * Holds the tray logic that needs no toolkit: image names, the starting menu, its later changes
 * and the action behind each id. A chosen number goes through id_de to an id, which
 * elegir_item_bandeja turns into a Shell call.
 */
#include "bandeja/comun/bandeja.hpp"

namespace duvanta {

std::string_view icono_bandeja(EstadoBandeja estado) {
  switch (estado) {
    case EstadoBandeja::activo:
      return "bandeja-activo";
    case EstadoBandeja::sin_salida:
      return "bandeja-sin-salida";
    case EstadoBandeja::detenido:
      break;
  }
  return "bandeja-detenido";
}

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

void MenuBandeja::fijar(const std::string& texto_boton, const std::string& texto_navegador,
                        bool navegador_activo) {
  // Matching by id keeps this independent of the menu's order.
  for (auto& item : items_) {
    if (item.id == "boton") item.texto = texto_boton;
    if (item.id == "navegador") {
      item.texto = texto_navegador;
      item.activo = navegador_activo;
    }
  }
}

std::optional<std::string> MenuBandeja::id_de(unsigned comando) const {
  // The first test must precede the subtraction, which is unsigned and would wrap. With primer_ =
  // 100 and five items, 0 and 105 give nothing, 104 gives "salir".
  if (comando < primer_ || comando - primer_ >= items_.size()) return std::nullopt;
  const auto& item = items_[comando - primer_];
  if (item.id.empty()) return std::nullopt;
  return item.id;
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

}  // namespace duvanta
