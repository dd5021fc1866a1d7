#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "plataforma/sistema_actual.hpp"
#include "plataforma/sistema_windows.hpp"

namespace duvanta {

Sistema& sistema_actual() {
  static Sistema& sistema = *new SistemaWindows(ejecutor_real(), reloj_real(), leer_entorno_real,
                                                 ruta_ejecutable_windows);
  return sistema;
}

}  // namespace duvanta
