#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/navegador.hpp"

namespace duvanta {

// A running process as the system lists it (Windows).
struct ProcesoSistema {
  uint32_t pid = 0;
  std::string nombre;  // executable file name
  std::string linea;   // command line; empty when it cannot be read
};

// Windows only: every process with its command line, and this process's id.
std::vector<ProcesoSistema> listar_procesos_windows();
uint32_t pid_propio_windows();

// The profile scan's rule over such a list: not `propio`, not named powershell.exe, and one
// of the profile arguments of `rutas` among the command line's arguments (split as the
// system splits them, letter case ignored); a helper process when es_proceso_hijo says so.
std::vector<ProcesoPerfil> elegir_procesos_del_perfil(const std::vector<ProcesoSistema>& procesos,
                                                      uint32_t propio, const std::vector<std::string>& rutas);

}  // namespace duvanta
