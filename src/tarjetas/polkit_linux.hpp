#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/carpeta_ajustes.hpp"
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
  // The users who consented, beside the copy: one decimal user id a line.
  std::filesystem::path registro() const { return carpeta_copia / "usuarios"; }
  std::filesystem::path politica() const { return carpeta_politica / "org.duvanta.tarjetas.policy"; }
};

// The polkit actions, one per switch mode: an active local user may run exactly `copia`
// with that mode's switch without authenticating (the copy itself then acts only for the
// users its record names); anyone else must be an administrator.
std::string politica_polkit(const std::filesystem::path& copia);

// Whether a record's text names `uid` on a line of its own.
bool registro_nombra(std::string_view texto, uid_t uid);

// Whether the record in `carpeta` names `uid`, with the folder and the record root's and
// nobody else's to change (the record never read through a link).
bool consintio(const std::filesystem::path& carpeta, uid_t uid);

inline constexpr std::string_view TEXTO_COPIA_NO_INSTALADA =
    "Esta copia de Duvanta no la instaló el sistema y otros usuarios o programas podrían cambiarla, así que "
    "no la instalo como administrador. Instala Duvanta con su paquete para que pueda cambiar las tarjetas.";

// Whether the open program `fd` may become root's copy: a regular file of root's that
// nobody else may change and everyone may read and run, as a package installs a program.
bool imagen_instalable(int fd);

// True when the policy names this copy, the copy is a root-owned file, in a root-owned
// directory, that nobody else may change, with the same content as `programa`, and the
// record beside it names `usuario`.
bool tareas_listas_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa,
                         uid_t usuario);

// pkexec with the fixed installer, run as root with the program to install on its standard
// input. The installer refuses anything imagen_instalable would, writes the copy from its
// input (never from a path), adds PKEXEC_UID to the record, and writes the policy.
std::vector<std::string> orden_instalar(const RutasElevacion& rutas);

// The one consent: opens `programa` (the running image, /proc/self/exe, in the program),
// refuses an image that imagen_instalable refuses with TEXTO_COPIA_NO_INSTALADA, else hands
// it to orden_instalar behind one pkexec prompt; answers whether the worker is ready for
// `usuario` afterwards.
Resultado<void> preparar_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa,
                               uid_t usuario);

// The command line of a switch mode: pkexec and the copy, or, for a process that already
// runs as root, `programa` itself.
std::vector<std::string> orden_tarea(const RutasElevacion& rutas, const std::filesystem::path& programa,
                                     bool como_root, Modo modo);

// The environment a switch mode starts with: this process's own, with the variables that
// choose the settings folder (XDG_CONFIG_HOME, HOME) and the adapters listed
// (DUVANTA_TARJETAS_VIRTUALES) as `entorno` reads them. A worker started as root without
// pkexec then uses the folder and sees the adapters of the program that started it; pkexec
// clears the environment anyway and names the user instead.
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
