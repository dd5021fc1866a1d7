/*
 * Picks a browser profile's processes out of a list its caller has already taken, so the result
 * depends on the arguments alone and keeps the list's order.
 */
#include "navegadores/procesos_nativos.hpp"

#include "lib/texto.hpp"
#include "navegadores/linea_comandos.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

std::vector<ProcesoPerfil> elegir_procesos_del_perfil(const std::vector<ProcesoSistema>& procesos,
                                                      uint32_t propio, const std::vector<std::string>& rutas) {
  std::vector<ProcesoPerfil> elegidos;
  for (const auto& p : procesos) {
    // The name is lowercased first, so PowerShell.EXE is skipped too.
    if (p.pid == propio || minusculas(p.nombre) == "powershell.exe") continue;
    if (!lleva_perfil(argumentos_de_linea_windows(p.linea), rutas, true)) continue;
    elegidos.push_back({p.pid, es_proceso_hijo(p.linea)});
  }
  return elegidos;
}

}  // namespace duvanta
