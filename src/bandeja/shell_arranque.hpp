#pragma once
#include "aplicacion/ajustes.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// Builds the window shell (window, tray, command bridge, shared state) and runs its event
// loop until the main window is destroyed. An error means the shell could not start.
Resultado<void> ejecutar_shell(int argc, char** argv, Sistema& sistema, Ajustes& ajustes);

}  // namespace duvanta
