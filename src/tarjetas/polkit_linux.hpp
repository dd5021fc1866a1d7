#pragma once
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/carpeta_ajustes.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Where the one consent installs the worker and the rule that lets it run without asking.
struct RutasElevacion {
  std::filesystem::path carpeta_copia = "/usr/local/libexec/duvanta";
  std::filesystem::path carpeta_politica = "/usr/share/polkit-1/actions";
  std::string pkexec = "pkexec";  // found through PATH

  std::filesystem::path copia() const { return carpeta_copia / "duvanta"; }
  std::filesystem::path politica() const { return carpeta_politica / "org.duvanta.tarjetas.policy"; }
};

// The polkit actions, one per switch mode: the active local user may run exactly `copia`
// with that mode's switch without authenticating; anyone else must be an administrator.
std::string politica_polkit(const std::filesystem::path& copia);

// True when the policy names this copy and the copy is a root-owned file, in a root-owned
// directory, that nobody else may change, with the same content as `programa`.
bool tareas_listas_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa);

// One pkexec prompt installs the copy of `programa` and the policy; answers whether the
// worker is ready afterwards.
Resultado<void> preparar_linux(const RutasElevacion& rutas, Ejecutor& ejecutor,
                               const Resultado<std::filesystem::path>& programa);

// The command line of a switch mode: pkexec and the copy, or, for a process that already
// runs as root, `programa` itself.
std::vector<std::string> orden_tarea(const RutasElevacion& rutas, const std::filesystem::path& programa,
                                     bool como_root, Modo modo);

// The environment a switch mode starts with: this process's own, with the variables that
// choose the settings folder (XDG_CONFIG_HOME, HOME) as `entorno` reads them. A worker started
// as root without pkexec then uses the folder of the program that started it; pkexec clears
// the environment anyway and names the user instead.
std::vector<std::string> entorno_tarea(const LeerEntorno& entorno);

// How a waited-for run ended: exit status 0 is success; for a run through pkexec, 126 and
// 127 (dismissed, not authorized) give TEXTO_SIN_PERMISO; otherwise the last line the worker
// wrote to standard error, or a text with the status.
Resultado<void> resultado_tarea(uint32_t codigo, std::string_view errores, bool por_pkexec);

// Starts the command line with `variables` ("NAME=value") as its environment (this
// process's own without them) and `entrada` on its standard input; no other descriptor
// reaches it. Without `espera` it answers at once and the process is reaped in the
// background. With `espera`, waits up to 40 × 500 ms for it to end and answers how it ended
// (resultado_tarea); a run still going then is left to finish and answers success.
Resultado<void> lanzar_tarea(const std::vector<std::string>& orden, Reloj* espera,
                             const std::vector<std::string>* variables = nullptr,
                             std::string_view entrada = {}, bool por_pkexec = false);

}  // namespace duvanta
