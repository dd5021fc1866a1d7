#include "bandeja/shell_arranque.hpp"

namespace duvanta {

// Builds without the window shell (core and tests only).
Resultado<void> ejecutar_shell(int, char**, Sistema&, Ajustes&, ColaTrabajos&) {
  return fallo("esta compilación no incluye la ventana");
}

bool entregar_a_copia_abierta() { return false; }

void mostrar_aviso_de_arranque(const std::string&) {}

}  // namespace duvanta
