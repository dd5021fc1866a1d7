#include "lib/reloj.hpp"
#include "tarjetas/ejecutor.hpp"
#ifdef _WIN32
#include "tarjetas/sistema_windows.hpp"
#else
#include "tarjetas/sistema_linux.hpp"
#endif

namespace duvanta {

Sistema& sistema_actual() {
#ifdef _WIN32
  static SistemaWindows sistema(ejecutor_real(), reloj_real(), leer_entorno_real,
                                ruta_ejecutable_windows);
#else
  static SistemaLinux sistema(ejecutor_real(), reloj_real(), leer_entorno_real);
#endif
  return sistema;
}

}  // namespace duvanta
