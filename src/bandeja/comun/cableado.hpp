#pragma once
#include "aplicacion/ajustes.hpp"
#include "aplicacion/contexto.hpp"
#include "aplicacion/vigia_sesion.hpp"
#include "bandeja/comun/puente.hpp"
#include "lib/cola_trabajos.hpp"
#include "lib/shell.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// What every window shell builds the same way around its toolkit: the process's state, the
// context the commands reach and the page's command bridge. The shell brings its Shell and
// the way to queue a job on its main loop, and the program's pool runs the blocking work;
// everything else is here.
class Cableado {
 public:
  Cableado(Sistema& sistema, Ajustes& ajustes, ColaTrabajos& trabajos, Shell& shell, Puente::AlPrincipal al_principal);
  // Stops the pool and waits for its work first: the jobs use what this holds.
  ~Cableado();
  Cableado(const Cableado&) = delete;
  Cableado& operator=(const Cableado&) = delete;

  Puente& puente() { return puente_; }
  Contexto& contexto() { return contexto_; }

  // The main window is gone: the session stops, its browser included. Errors are dropped:
  // nobody is left to see them.
  void ventana_destruida();

  // After the main loop ended; the pool takes no more work. A job still running (a command,
  // the start-up work) cannot be interrupted: the process ends here (status 0) without
  // waiting for it; otherwise this returns.
  void terminar();

 private:
  ColaTrabajos& trabajos_;
  Contexto contexto_;
  Puente puente_;
  VigiaSesion vigia_;
};

}  // namespace duvanta
