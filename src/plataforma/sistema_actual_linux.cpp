/*
 * Joins the Linux implementation to the real runner, clock and environment, and passes elevated
 * modes to the Linux worker with that environment reader.
 */
#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "plataforma/sistema_actual.hpp"
#include "plataforma/sistema_linux.hpp"
#include "tarjetas/trabajador_linux.hpp"

namespace duvanta {

Sistema& sistema_actual() {
  static Sistema& sistema = *new SistemaLinux(ejecutor_real(), reloj_real(), leer_entorno_real);
  return sistema;
}

int atender_modo_actual(Modo modo) { return servir_trabajador_linux(modo, leer_entorno_real); }

}  // namespace duvanta
