/*
 * Builds the one SistemaLinux on the first call and returns that same object ever after.
 */
#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "plataforma/sistema_actual.hpp"
#include "plataforma/sistema_linux.hpp"

namespace duvanta {

Sistema& sistema_actual() {
  static Sistema& sistema = *new SistemaLinux(ejecutor_real(), reloj_real(), leer_entorno_real);
  return sistema;
}

}  // namespace duvanta
