/*
 * Ties the process state, command bridge and session watcher together, starts the initial shutdown
 * work, and ends the process when jobs outlive the main loop.
 */
#include "bandeja/comun/cableado.hpp"

#include <cstdio>
#include <cstdlib>

#include "aplicacion/historial.hpp"
#include "aplicacion/sesion.hpp"
#include "lib/reloj.hpp"

namespace duvanta {

Cableado::Cableado(Sistema& sistema, Ajustes& ajustes, ColaTrabajos& trabajos, Shell& shell,
                   Puente::AlPrincipal al_principal)
    : trabajos_(trabajos),
      contexto_{sistema, ajustes, estado_proceso(), shell, reloj_real()},
      puente_(contexto_, trabajos, std::move(al_principal)),
      vigia_(contexto_.estado, shell) {
  // Only the running copy gets here (a later start hands over first), before any command.
  lanzar_apagado_inicial(contexto_.estado, sistema, ajustes.leer(), trabajos);
}

// Runs before the members are destroyed, while contexto_ is still alive for the jobs.
Cableado::~Cableado() { trabajos_.detener(); }

void Cableado::ventana_destruida() {
  (void)parar_y_anotar(contexto_, Apagado::con_navegador);
}

void Cableado::terminar() {
  if (trabajos_.cerrar()) return;
  // _Exit skips destructors and does not flush stdio, so buffered output is written first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace duvanta
