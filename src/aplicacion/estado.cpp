/*
 * Keeps the process's one shared state, made at first use and never destroyed, so it outlasts
 * static clean-up at exit.
 */
#include "aplicacion/estado.hpp"

namespace duvanta {

EstadoCompartido& estado_proceso() {
  static EstadoCompartido& estado = *new EstadoCompartido;
  return estado;
}

}  // namespace duvanta
