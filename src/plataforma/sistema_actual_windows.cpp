/*
 * Builds the one Windows implementation from the real runner, clock, environment and launcher,
 * plus native readers for browser processes and App Paths. The elevated worker asks that same
 * object for its settings folder.
 */
#include "lib/ejecutor.hpp"
#include "lib/entorno_windows.hpp"
#include "lib/reloj.hpp"
#include "navegadores/descubrimiento_windows.hpp"
#include "navegadores/procesos_nativos.hpp"
#include "plataforma/sistema_actual.hpp"
#include "plataforma/sistema_windows.hpp"
#include "tarjetas/tareas_windows.hpp"

namespace duvanta {

Sistema& sistema_actual() {
  static Sistema& sistema = *new SistemaWindows(
      ejecutor_real(), reloj_real(), leer_entorno_real, ruta_ejecutable_windows, lanzar_proceso_visible,
      NativosWindows{
          .procesos_del_perfil =
              [](const std::vector<std::string>& rutas) {
                // Each call takes a fresh process list, and this process's own id is excluded.
                return elegir_procesos_del_perfil(listar_procesos_windows(), pid_propio_windows(), rutas);
              },
          .app_paths = leer_app_paths_windows,
      });
  return sistema;
}

int atender_modo_actual(Modo modo) {
  return servir_trabajador_windows(ejecutor_real(), modo, sistema_actual().carpeta_ajustes());
}

}  // namespace duvanta
