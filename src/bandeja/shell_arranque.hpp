#pragma once
#include <string>

#include "aplicacion/ajustes.hpp"
#include "lib/cola_trabajos.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// Builds the window shell (window, tray, command bridge, shared state) and runs its event
// loop until the main window is destroyed; its blocking work runs on `trabajos`, stopped
// before the shell is gone. An error means the shell could not start.
Resultado<void> ejecutar_shell(int argc, char** argv, Sistema& sistema, Ajustes& ajustes, ColaTrabajos& trabajos);

// Asks a copy already running in this desktop session to bring its window forward, as a
// later start does; true when one was asked.
bool entregar_a_copia_abierta();

// Shows a start-up message where a user started from the desktop sees it (a message box on
// Windows, where a windowed program has no standard error); nothing on Linux, whose desktop
// start hands over to the running copy and whose standard error the caller writes anyway.
void mostrar_aviso_de_arranque(const std::string& texto);

}  // namespace duvanta
