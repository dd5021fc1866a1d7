/*
 * Prepares and checks what pkexec needs to run the worker as root: a root-owned copy of the
 * program and a polkit policy naming that copy. There are two such pairs, the package's and one
 * installed on request, and the package's is preferred when it is ready. `tareas_listas_linux`
 * decides whether either can be used, `preparar_linux` installs the second by running a shell
 * script as root, and `orden_tarea` and `entorno_tarea` build the later launch. The text from
 * `politica_polkit` is both installed and compared byte for byte, so changing a single character
 * there makes policies already on disk count as not ready.
 */
#include "tarjetas/polkit_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "lib/posix.hpp"
#include "lib/trabajador/lanzador.hpp"
#include "tarjetas/encender_tarjeta.hpp"

extern char** environ;

namespace duvanta {
namespace {

// Works on one input character at a time, so the ampersands it writes are not escaped again: "a&b"
// becomes "a&amp;b".
std::string xml(std::string_view texto) {
  std::string s;
  for (char c : texto) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default: s += c;
    }
  }
  return s;
}

// Installs, as root, the program on standard input as the copy, records the user pkexec names,
// and writes the policy. Values come only as positional parameters, so that none becomes part
// of the script: $1 copy folder, $2 policy folder, $3 policy text. The program is taken only
// when it is a regular file of root's that nobody else may change and everyone may read and
// run; every new file is made afresh (mktemp) in a folder only root may write, then renamed.
constexpr const char* SCRIPT_INSTALAR = R"SH(set -eu
umask 077
uid=${PKEXEC_UID:-}
case $uid in ''|*[!0-9]*) echo 'No sé qué usuario dio el permiso.' >&2; exit 3 ;; esac
[ -f /dev/stdin ] || { echo 'El programa a instalar no es un archivo.' >&2; exit 3; }
dueno=$(stat -L -c %u /dev/stdin)
modo=0$(stat -L -c %a /dev/stdin)
if [ "$dueno" != 0 ] || [ $((modo & 022)) -ne 0 ] || [ $((modo & 05)) -ne 5 ]; then
  echo 'El programa a instalar no es del sistema.' >&2
  exit 3
fi
install -d -o root -g root -m 755 "$1"
rm -f "$1"/.duvanta.* "$1"/.usuarios.*
nuevo=$(mktemp "$1/.duvanta.XXXXXX")
cat >"$nuevo"
chown root:root "$nuevo"
chmod 755 "$nuevo"
mv -f "$nuevo" "$1/duvanta"
registro=$(mktemp "$1/.usuarios.XXXXXX")
{
  if [ -f "$1/usuarios" ] && [ ! -L "$1/usuarios" ]; then
    grep -x '[0-9][0-9]*' "$1/usuarios" | grep -vx "$uid" || :
  fi
  echo "$uid"
} >"$registro"
chmod 644 "$registro"
mv -f "$registro" "$1/usuarios"
install -d -o root -g root -m 755 "$2"
rm -f "$2"/.org.duvanta.tarjetas.*
politica=$(mktemp "$2/.org.duvanta.tarjetas.XXXXXX")
printf '%s' "$3" >"$politica"
chmod 644 "$politica"
mv -f "$politica" "$2/org.duvanta.tarjetas.policy"
)SH";

// Root's and nobody else's to change.
bool solo_de_root(const std::filesystem::path& ruta, bool carpeta) {
  struct stat st {};
  // `lstat` looks at the path itself, so a symbolic link is refused whatever it points to.
  if (lstat(ruta.c_str(), &st) != 0) return false;
  if (carpeta ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Compares sizes first, then bytes. `a` may be reached through a symbolic link, while `b`, the
// installed copy, may not. A file that cannot be opened or read counts as different.
bool mismo_contenido(const std::filesystem::path& a, const std::filesystem::path& b) {
  Descriptor fa(open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Descriptor fb(open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat sa {}, sb {};
  if (!fa.valido() || !fb.valido() || fstat(fa.fd(), &sa) != 0 || fstat(fb.fd(), &sb) != 0 ||
      sa.st_size != sb.st_size)
    return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (true) {
    ssize_t na = read(fa.fd(), ba.data(), ba.size());
    if (na < 0) return false;
    if (na == 0) return true;
    size_t hecho = 0;
    // A read may return less than asked, so `fb` is read until it matches the block from `fa`: for
    // 65536 bytes it might take 40000 and then 25536. If `fb` ends early, the files differ.
    while (hecho < static_cast<size_t>(na)) {
      ssize_t nb = read(fb.fd(), bb.data() + hecho, static_cast<size_t>(na) - hecho);
      if (nb <= 0) return false;
      hecho += static_cast<size_t>(nb);
    }
    if (std::memcmp(ba.data(), bb.data(), hecho) != 0) return false;
  }
}

// At most `limite` bytes and one more, so that a longer file never compares equal.
std::string leer(const std::filesystem::path& ruta, size_t limite = 1 << 20) {
  // With O_NONBLOCK, opening a FIFO left at this path does not hang. A file that cannot be opened
  // gives an empty text, which equals no policy.
  Descriptor f(open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  std::string texto;
  char b[4096];
  ssize_t n;
  while (f.valido() && texto.size() <= limite && (n = read(f.fd(), b, sizeof b)) > 0)
    texto.append(b, static_cast<size_t>(n));
  return texto;
}

}  // namespace

// pkexec picks the action whose path and first argument match the command, so `argv1` here must be
// the same switch that `orden_tarea` passes. A user in the active local session gets a mode action
// without a prompt; other sessions need an administrator's password.
std::string politica_polkit(const std::filesystem::path& copia, std::string_view acciones) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
      "<policyconfig>\n"
      "  <vendor>Duvanta</vendor>\n";
  for (Modo modo : MODOS) {
    const std::string nombre(nombre_modo(modo));
    s += "  <action id=\"" + std::string(acciones) + "." + nombre + "\">\n"
         "    <description>Duvanta: " + nombre + " la tarjeta del navegador</description>\n"
         "    <message>Duvanta necesita permiso para cambiar las tarjetas de red</message>\n"
         "    <defaults>\n"
         "      <allow_any>auth_admin</allow_any>\n"
         "      <allow_inactive>auth_admin</allow_inactive>\n"
         "      <allow_active>yes</allow_active>\n"
         "    </defaults>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + xml(copia.string()) + "</annotate>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.argv1\">--" + nombre + "</annotate>\n"
         "  </action>\n";
  }
  // The package's worker also installs the package's updates: an administrator's consent,
  // kept for a while as the desktop keeps it for its own package tools.
  if (acciones == ACCIONES_PAQUETE) {
    // The switch keeps its two leading characters in `argv1`, but the action id drops them, so the
    // constant must begin with "--".
    const std::string interruptor(INTERRUPTOR_INSTALAR_ACTUALIZACION);
    s += "  <action id=\"" + std::string(acciones) + "." + interruptor.substr(2) + "\">\n"
         "    <description>Duvanta: instalar una actualización</description>\n"
         "    <message>Duvanta necesita permiso para instalar su nueva versión</message>\n"
         "    <defaults>\n"
         "      <allow_any>auth_admin_keep</allow_any>\n"
         "      <allow_inactive>auth_admin_keep</allow_inactive>\n"
         "      <allow_active>auth_admin_keep</allow_active>\n"
         "    </defaults>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + xml(copia.string()) + "</annotate>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.argv1\">" + interruptor + "</annotate>\n"
         "  </action>\n";
  }
  return s + "</policyconfig>\n";
}

// Compares whole lines, so uid 100 is not found in "1000\n1001\n". A last line without a newline
// counts too, as `substr` then takes all that is left.
bool registro_nombra(std::string_view texto, uid_t uid) {
  const std::string buscado = std::to_string(uid);
  while (!texto.empty()) {
    const auto fin = texto.find('\n');
    if (texto.substr(0, fin) == buscado) return true;
    texto.remove_prefix(fin == std::string_view::npos ? texto.size() : fin + 1);
  }
  return false;
}

// Tells whether the register that the install script writes names this user. The folder must be
// root's as well, because whoever can write in it could replace the file.
bool consintio(const std::filesystem::path& carpeta, uid_t uid) {
  constexpr size_t LIMITE = 1 << 16;
  const auto registro = carpeta / "usuarios";
  if (!solo_de_root(carpeta, true)) return false;
  Descriptor f(open(registro.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  // The checks are made on the open descriptor, so the file examined is the one read, even if the
  // name is given to another meanwhile.
  if (!f.valido() || fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_size > static_cast<off_t>(LIMITE))
    return false;
  std::string texto;
  char b[4096];
  ssize_t n;
  while (texto.size() <= LIMITE && (n = read(f.fd(), b, sizeof b)) > 0) texto.append(b, static_cast<size_t>(n));
  // The size is tested again because the file may have grown since `fstat`; an oversized register
  // counts as no consent.
  return texto.size() <= LIMITE && registro_nombra(texto, uid);
}

// Applies the install script's own conditions to the open image: mode 755 passes, 775 fails
// because the group may write, and 750 fails because others can neither read nor run it.
bool imagen_instalable(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_mode & (S_IROTH | S_IXOTH)) == (S_IROTH | S_IXOTH);
}

// The path must be the package's copy, and both files and their folders must be root's alone
// before the policy's text is compared.
bool del_paquete(const RutasElevacion& rutas, const std::filesystem::path& copia) {
  return copia == rutas.copia_paquete() && solo_de_root(rutas.carpeta_copia_paquete, true) &&
         solo_de_root(copia, false) && solo_de_root(rutas.carpeta_politica_paquete, true) &&
         solo_de_root(rutas.politica_paquete(), false) &&
         leer(rutas.politica_paquete()) == politica_polkit(copia, ACCIONES_PAQUETE);
}

// The running program must equal the package's copy, so that a program of another build does not
// hand its work to a worker that differs from it.
bool paquete_listo(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa) {
  return programa && del_paquete(rutas, rutas.copia_paquete()) && mismo_contenido(*programa, rutas.copia_paquete());
}

// The package's pair is enough by itself, without a look at the register of users. The installed
// pair also needs `usuario` in that register, so a second user on the same computer has to go
// through `preparar_linux` even though the files are in place.
bool tareas_listas_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa,
                         uid_t usuario) {
  if (!programa) return false;
  if (paquete_listo(rutas, programa)) return true;
  return solo_de_root(rutas.carpeta_politica, true) && solo_de_root(rutas.politica(), false) &&
         leer(rutas.politica()) == politica_polkit(rutas.copia()) &&
         solo_de_root(rutas.carpeta_copia, true) && solo_de_root(rutas.copia(), false) &&
         mismo_contenido(*programa, rutas.copia()) && consintio(rutas.carpeta_copia, usuario);
}

std::vector<std::string> orden_instalar(const RutasElevacion& rutas) {
  // After `-c` and the script, the shell takes the next word as $0. The extra "sh" fills that
  // place, so that the copy folder arrives as $1, the policy folder as $2 and the policy text as
  // $3.
  return {rutas.pkexec, "/bin/sh", "-c", SCRIPT_INSTALAR, "sh", rutas.carpeta_copia.string(),
          rutas.carpeta_politica.string(), politica_polkit(rutas.copia())};
}

Resultado<void> preparar_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa,
                               uid_t usuario) {
  if (!programa) return fallo(programa.error());
  // The image itself, opened once: what root copies is what runs, whatever the path is later.
  Descriptor imagen(open(programa->c_str(), O_RDONLY | O_CLOEXEC));
  if (!imagen.valido()) return fallo("No pude abrir el programa «" + programa->string() + "»: " + texto_errno(errno));
  // Checked before pkexec starts, so nobody is asked for a password for an image the script would
  // then refuse.
  if (!imagen_instalable(imagen.fd())) return fallo(std::string(TEXTO_COPIA_NO_INSTALADA));
  // The image itself is the installer's standard input. Waited for as long as it takes (a
  // person answers the prompt).
  auto fin = lanzar_hijo({.orden = orden_instalar(rutas), .descriptor_entrada = imagen.fd(), .por_pkexec = true});
  // What is on disk decides, before the installer's result is looked at: if everything is ready,
  // it is a success even when the launch reported an error. The other way round, an installer that
  // ended well without leaving things ready is answered as incomplete.
  if (tareas_listas_linux(rutas, programa, usuario)) return {};
  if (!fin) return fallo(fin.error());
  switch (fallo_de(*fin, true)) {
    case FalloHijo::sin_permiso: return fallo(std::string(TEXTO_SIN_PERMISO));
    case FalloHijo::ninguno: return fallo(std::string(TEXTO_INSTALACION_INCOMPLETA));
    case FalloHijo::detenido:
    case FalloHijo::con_error: break;
  }
  // The installer's own texts say what failed.
  if (auto linea = ultima_linea(fin->errores); !linea.empty()) return fallo(linea);
  return fallo("La instalación del cambio de tarjetas terminó con un error (código " + std::to_string(fin->codigo) + ").");
}

// As root the program runs directly. Otherwise pkexec runs a root-owned copy, with the mode's
// switch as first argument because the policy's `argv1` is matched against it.
std::vector<std::string> orden_tarea(const RutasElevacion& rutas, const std::filesystem::path& programa,
                                     bool como_root, Modo modo) {
  const std::string interruptor = "--" + std::string(nombre_modo(modo));
  if (como_root) return {programa.string(), interruptor};
  // Only the package's copy is checked here; whether the other one is ready is for
  // `tareas_listas_linux` to tell beforehand.
  const auto copia = paquete_listo(rutas, programa) ? rutas.copia_paquete() : rutas.copia();
  return {rutas.pkexec, copia.string(), interruptor};
}

// Copies this process's environment, except that the three names in `PASADAS` take their value
// from `entorno`. If the process has HOME=/a and `entorno` answers /b, the result holds HOME=/b
// alone.
std::vector<std::string> entorno_tarea(const LeerEntorno& entorno) {
  constexpr std::array<std::string_view, 3> PASADAS = {"XDG_CONFIG_HOME", "HOME", "DUVANTA_TARJETAS_VIRTUALES"};
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    const std::string_view par(*v);
    const auto nombre = par.substr(0, par.find('='));
    // Leaving these out first avoids duplicates, and a name for which `entorno` has no value ends
    // up absent instead of keeping this process's value.
    if (std::ranges::find(PASADAS, nombre) == PASADAS.end()) variables.emplace_back(par);
  }
  for (auto nombre : PASADAS) {
    const std::string n(nombre);
    if (auto valor = entorno(n.c_str())) variables.push_back(n + "=" + *valor);
  }
  return variables;
}

}  // namespace duvanta
