#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/instalacion.hpp"
#include "lib/modo.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The polkit action ids of the one consent's policy and of the package's (each in a file of
// its own, so that both may be installed at once).
inline constexpr std::string_view ACCIONES_CONSENTIMIENTO = "org.duvanta.tarjetas";
inline constexpr std::string_view ACCIONES_PAQUETE = "org.duvanta.paquete";

// Where the one consent installs the worker and the rule that lets it run without asking, and
// where the package installs its own worker and rule.
struct RutasElevacion {
  std::filesystem::path carpeta_copia = "/usr/local/libexec/duvanta";
  std::filesystem::path carpeta_politica = "/usr/share/polkit-1/actions";
  std::filesystem::path carpeta_copia_paquete = instalacion::CARPETA_TRABAJADOR;
  std::filesystem::path carpeta_politica_paquete = instalacion::CARPETA_POLITICAS;
  std::string pkexec = "pkexec";  // found through PATH

  std::filesystem::path copia() const { return carpeta_copia / "duvanta"; }
  // The users who consented, beside the copy: one decimal user id a line.
  std::filesystem::path registro() const { return carpeta_copia / "usuarios"; }
  std::filesystem::path politica() const { return carpeta_politica / "org.duvanta.tarjetas.policy"; }
  std::filesystem::path copia_paquete() const { return carpeta_copia_paquete / "duvanta"; }
  std::filesystem::path politica_paquete() const { return carpeta_politica_paquete / "org.duvanta.paquete.policy"; }
};

// The polkit actions `acciones`.<mode>, one per switch mode: an active local user may run
// exactly `copia` with that mode's switch without authenticating (a consent's copy then acts
// only for the users its record names); anyone else must be an administrator.
std::string politica_polkit(const std::filesystem::path& copia,
                            std::string_view acciones = ACCIONES_CONSENTIMIENTO);

// Whether `copia` is the package's worker: it is the package's copy, root's and nobody
// else's to change in a folder of the same kind, and the package's policy, as root-owned,
// names exactly it. Installing the package was the administrator's consent for every user
// polkit lets through, so such a worker keeps no record of users.
bool del_paquete(const RutasElevacion& rutas, const std::filesystem::path& copia);

// Whether the package's worker is in place (del_paquete) and is the same program as
// `programa`.
bool paquete_listo(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa);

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

// True when the package's worker is ready for `programa` (paquete_listo), or when the
// consent's policy names its copy, the copy is a root-owned file, in a root-owned directory,
// that nobody else may change, with the same content as `programa`, and the record beside it
// names `usuario`.
bool tareas_listas_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa,
                         uid_t usuario);

inline constexpr std::string_view TEXTO_INSTALACION_INCOMPLETA =
    "La instalación terminó, pero el cambio de tarjetas no quedó listo para este usuario.";

// pkexec with the fixed installer, run as root with the program to install on its standard
// input. The installer refuses anything imagen_instalable would, writes the copy from its
// input (never from a path), adds PKEXEC_UID to the record, and writes the policy.
std::vector<std::string> orden_instalar(const RutasElevacion& rutas);

// The one consent: opens `programa` (the running image, /proc/self/exe, in the program),
// refuses an image that imagen_instalable refuses with TEXTO_COPIA_NO_INSTALADA, else hands
// it to orden_instalar behind one pkexec prompt. Success when the worker is ready for
// `usuario` afterwards; else TEXTO_SIN_PERMISO when pkexec refused, the installer's own last
// line when it failed, TEXTO_INSTALACION_INCOMPLETA when it ended well without that.
Resultado<void> preparar_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa,
                               uid_t usuario);

// The command line of a switch mode: pkexec and the worker (the package's when it is ready
// for `programa`, else the consent's copy), or, for a process that already runs as root,
// `programa` itself.
std::vector<std::string> orden_tarea(const RutasElevacion& rutas, const std::filesystem::path& programa,
                                     bool como_root, Modo modo);

// The environment a switch mode starts with: this process's own, with XDG_CONFIG_HOME, HOME
// and the adapters listed (DUVANTA_TARJETAS_VIRTUALES) as `entorno` reads them. A worker
// started as root without pkexec then sees the adapters of the program that started it;
// pkexec clears the environment anyway and names the user instead. The worker never uses a
// settings folder: its request comes on standard input.
std::vector<std::string> entorno_tarea(const LeerEntorno& entorno);

}  // namespace duvanta
