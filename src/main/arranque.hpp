#pragma once
#include <functional>
#include <span>
#include <string>

#include "aplicacion/ajustes.hpp"
#include "lib/resultado.hpp"
#include "lib/modo.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// What the normal start needs besides the system; replaced in tests.
struct Arranque {
  Sistema& sistema;
  // Builds the window shell on the program's settings and runs its event loop until the
  // window is destroyed. An error means the shell could not start.
  std::function<Resultado<void>(Ajustes&)> ejecutar_shell;
  std::function<void()> limpiar_actualizacion;
  // The elevated worker's run of one switch mode; answers the exit status.
  std::function<int(Modo)> atender_modo;
  // Starts background work that nobody waits for (a job on the program's pool).
  std::function<void(std::function<void()>)> en_segundo_plano;
  // Takes the per-user lock held for the program's life; false when another copy of this
  // user holds it.
  std::function<bool()> tomar_copia_unica = [] { return true; };
  // Asks a copy running in this desktop session to show its window; true when one was asked.
  std::function<bool()> entregar = [] { return false; };
  // Shows a start-up message beside standard error, where the desktop has a place for it.
  std::function<void(const std::string&)> avisar = [](const std::string&) {};
};

// Re-applies the interface priorities (without waiting) when both adapters are chosen in
// `config` and the elevated tasks are in place. Ignores every failure.
void reajuste_inicial(Sistema& sistema, const Config& config);

// The whole program after the arguments are read; answers the exit status. "--version" or
// "--help" as the only argument prints and exits with 0; beside anything else, exits with 2
// and the reason. A switch mode
// (the only argument) runs the elevated worker (atender_modo): 0 when it did its work, else
// 1 with the reason. A switch beside any other argument runs nothing and exits with 2 and
// the reason. Otherwise the normal start: a copy that cannot take the per-user lock hands
// over to the running one (0) or ends with TEXTO_OTRA_COPIA (1), having changed nothing; the
// one copy first closes any browser still running with the program's profiles (left by a
// copy that was killed), then loads the settings, gives them to the system's elevated runs,
// starts the re-adjustment and runs the shell.
int ejecutar_programa(std::span<const std::string> argumentos, Arranque& arranque);

}  // namespace duvanta
