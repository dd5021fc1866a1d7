#include "bandeja/comun/bandeja.hpp"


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

}  // namespace duvanta
