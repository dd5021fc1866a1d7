#include "lib/reloj.hpp"
#include "tarjetas/ejecutor.hpp"
#ifdef _WIN32
#include "tarjetas/sistema_windows.hpp"
#else
#include "tarjetas/sistema_linux.hpp"
#endif

namespace duvanta {

// Never destroyed: detached threads (the start-up re-adjustment, browser waiters) may still
// use it while the process exits.
Sistema& sistema_actual() {
#ifdef _WIN32
  static Sistema& sistema = *new SistemaWindows(ejecutor_real(), reloj_real(), leer_entorno_real,
                                                 ruta_ejecutable_windows);
#else
  static Sistema& sistema = *new SistemaLinux(ejecutor_real(), reloj_real(), leer_entorno_real);
#endif
  return sistema;
}

}  // namespace duvanta
