#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

// Windows: the one-line Win32_Process scan, its output, and taskkill.
std::string script_procesos_windows();
std::vector<ProcesoPerfil> leer_procesos_windows(std::string_view salida);
std::vector<ProcesoPerfil> procesos_del_perfil_windows(Ejecutor& ejecutor);
// Closes with taskkill; `escanear` lists the profile's processes (the script when empty).
void cerrar_navegador_windows(Ejecutor& ejecutor, Reloj& reloj,
                              std::function<std::vector<ProcesoPerfil>()> escanear = {});

}  // namespace duvanta
