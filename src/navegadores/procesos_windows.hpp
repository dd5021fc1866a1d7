#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

// Windows: the one-line Win32_Process scan, its output, and taskkill. The script lists the
// processes whose command line holds the profile marker, each with its command line (UTF-8
// in hex); only those whose arguments hold one of the profile arguments of `rutas` are kept.
std::string script_procesos_windows();

struct ProcesoListado {
  ProcesoPerfil proceso;
  std::optional<std::string> linea;  // the command line, when the line carried one

  bool operator==(const ProcesoListado&) const = default;
};
std::vector<ProcesoListado> leer_salida_procesos_windows(std::string_view salida);
std::vector<ProcesoPerfil> leer_procesos_windows(std::string_view salida);
std::vector<ProcesoPerfil> procesos_del_perfil_windows(Ejecutor& ejecutor, const std::vector<std::string>& rutas);
// Closes with taskkill; `escanear` lists the profile's processes (the script when empty).
void cerrar_navegador_windows(Ejecutor& ejecutor, Reloj& reloj, const std::vector<std::string>& rutas,
                              std::function<std::vector<ProcesoPerfil>()> escanear = {});

}  // namespace duvanta
