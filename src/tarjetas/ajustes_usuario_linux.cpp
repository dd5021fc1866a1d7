/*
 * Lets a root worker started through pkexec handle the settings of the user who started it.
 * usuario_invocante finds that user; cargar_config_como and anotar_ajustadas_como then hold an
 * IdentidadPrestada while the file work runs, so the kernel checks access as for that user. The
 * switch affects the whole process, so nothing that needs root may run meanwhile.
 * leer_carpeta_pedida is separate: it takes a folder name from a descriptor, without changing
 * identity.
 */
#include "tarjetas/ajustes_usuario_linux.hpp"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "tarjetas/linea_carpeta.hpp"

namespace duvanta {
namespace {

// Takes on the user's effective identity for its lifetime, then gives root's back.
class IdentidadPrestada {
 public:
  explicit IdentidadPrestada(const std::optional<UsuarioInvocante>& usuario) {
    if (!usuario) {
      ok_ = true;
      return;
    }
    int n = getgroups(0, nullptr);
    if (n < 0) return;
    grupos_root_.resize(static_cast<size_t>(n));
    if (getgroups(n, grupos_root_.data()) != n) return;
    std::vector<gid_t> grupos(64);
    int cuantos = static_cast<int>(grupos.size());
    // With too little room getgrouplist returns -1 and puts the needed number in `cuantos`: for 70
    // groups the first call fails with 64 places, and the second has 70.
    if (getgrouplist(usuario->nombre.c_str(), usuario->gid, grupos.data(), &cuantos) < 0) {
      grupos.resize(static_cast<size_t>(cuantos));
      if (getgrouplist(usuario->nombre.c_str(), usuario->gid, grupos.data(), &cuantos) < 0) return;
    }
    grupos.resize(static_cast<size_t>(cuantos));
    // Set before the first change, so that the destructor also undoes a switch that failed
    // halfway.
    cambiado_ = true;
    // The user id goes last: once it is no longer root, the groups and group id could not be
    // changed.
    ok_ = setgroups(grupos.size(), grupos.data()) == 0 && setegid(usuario->gid) == 0 &&
          seteuid(usuario->uid) == 0;
  }
  // Runs in the opposite order, user id first, because restoring the groups needs root. Only
  // effective ids were changed, which is why seteuid(0) is still allowed.
  ~IdentidadPrestada() {
    if (!cambiado_) return;
    // Back to root; a worker that cannot get its identity back must not go on.
    if (seteuid(0) != 0 || setegid(0) != 0 ||
        setgroups(grupos_root_.size(), grupos_root_.data()) != 0)
      _exit(1);
  }
  IdentidadPrestada(const IdentidadPrestada&) = delete;
  IdentidadPrestada& operator=(const IdentidadPrestada&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool cambiado_ = false;
  std::vector<gid_t> grupos_root_;
};

}  // namespace

std::optional<UsuarioInvocante> usuario_invocante(const LeerEntorno& entorno) {
  if (geteuid() != 0) return std::nullopt;
  auto texto = entorno("PKEXEC_UID");
  if (!texto || texto->empty()) return std::nullopt;
  uid_t uid = 0;
  auto [fin, error] = std::from_chars(texto->data(), texto->data() + texto->size(), uid);
  // The whole text must be a number: "1000" passes, "1000x" stops before the end and is refused.
  if (error != std::errc() || fin != texto->data() + texto->size()) return std::nullopt;
  passwd pw{}, *hallado = nullptr;
  std::vector<char> buffer(16384);
  // An unknown uid returns 0 with `hallado` null, so both are tested. The strings in `pw` point
  // into `buffer` and are copied into the result before it goes away.
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &hallado) != 0 || !hallado ||
      !pw.pw_dir || pw.pw_dir[0] != '/')
    return std::nullopt;
  return UsuarioInvocante{uid, pw.pw_gid, pw.pw_name,
                          std::filesystem::path(pw.pw_dir) / ".config" / "Duvanta"};
}

namespace {

// The folder only as the user, never through a link at the folder, and only when it is the
// user's own.
OpcionesCarpeta opciones_de(const std::optional<UsuarioInvocante>& usuario) {
  return {.crear = false, .seguir_enlace = false, .dueno = usuario ? usuario->uid : geteuid()};
}

std::string texto_sin_identidad(const std::optional<UsuarioInvocante>& usuario) {
  return "No pude actuar como el usuario «" + (usuario ? usuario->nombre : std::string()) + "».";
}

}  // namespace

Resultado<Config> cargar_config_como(const std::optional<UsuarioInvocante>& usuario,
                                     const std::filesystem::path& carpeta) {
  IdentidadPrestada identidad(usuario);
  if (!identidad.ok()) return fallo(texto_sin_identidad(usuario));
  return leer_config_trabajador(carpeta, opciones_de(usuario));
}

Resultado<void> anotar_ajustadas_como(const std::optional<UsuarioInvocante>& usuario,
                                      const std::filesystem::path& carpeta, const Config& leida,
                                      const std::vector<std::string>& ajustadas) {
  // Must stay a named local: it lives until the return value is built, so the write happens as the
  // user and root comes back afterwards.
  IdentidadPrestada identidad(usuario);
  if (!identidad.ok()) return fallo(texto_sin_identidad(usuario));
  return anotar_ajustadas(carpeta, opciones_de(usuario), leida, ajustadas);
}

Resultado<std::optional<std::filesystem::path>> leer_carpeta_pedida(int fd, std::chrono::milliseconds espera) {
  if (isatty(fd)) return std::optional<std::filesystem::path>();
  std::string datos;
  char buffer[1024];
  // Stops soon after the limit is passed, so an endless input cannot grow `datos`; the overlong
  // text still goes to carpeta_de_linea.
  while (datos.size() <= LIMITE_LINEA_CARPETA) {
    pollfd p{fd, POLLIN, 0};
    const int listo = poll(&p, 1, static_cast<int>(espera.count()));
    if (listo < 0 && errno == EINTR) continue;
    // Nothing came: nobody named a folder. A line cut short is refused below.
    if (listo <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of input or a read error: what has arrived so far is judged as it is.
    if (n <= 0) break;
    datos.append(buffer, static_cast<size_t>(n));
  }
  return carpeta_de_linea(datos);
}

}  // namespace duvanta
