#pragma once
#include "aplicacion/ajustes.hpp"
#include "aplicacion/estado.hpp"
#include "lib/reloj.hpp"
#include "lib/shell.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// What a command can reach: the system, the settings, the shared state, the window shell
// and the clock.
struct Contexto {
  Sistema& sistema;
  Ajustes& ajustes;
  EstadoCompartido& estado;
  Shell& shell;
  Reloj& reloj;
};

}  // namespace duvanta
