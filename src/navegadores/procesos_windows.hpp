#pragma once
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
void cerrar_navegador_windows(Ejecutor& ejecutor, Reloj& reloj);

}  // namespace duvanta
