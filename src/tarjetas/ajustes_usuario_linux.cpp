#include "tarjetas/ajustes_usuario_linux.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "lib/posix.hpp"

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
    if (getgrouplist(usuario->nombre.c_str(), usuario->gid, grupos.data(), &cuantos) < 0) {
      grupos.resize(static_cast<size_t>(cuantos));
      if (getgrouplist(usuario->nombre.c_str(), usuario->gid, grupos.data(), &cuantos) < 0) return;
    }
    grupos.resize(static_cast<size_t>(cuantos));
    cambiado_ = true;
    ok_ = setgroups(grupos.size(), grupos.data()) == 0 && setegid(usuario->gid) == 0 &&
          seteuid(usuario->uid) == 0;
  }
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

bool es_archivo_normal(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<UsuarioInvocante> usuario_invocante(const LeerEntorno& entorno) {
  if (geteuid() != 0) return std::nullopt;
  auto texto = entorno("PKEXEC_UID");
  if (!texto || texto->empty()) return std::nullopt;
  uid_t uid = 0;
  auto [fin, error] = std::from_chars(texto->data(), texto->data() + texto->size(), uid);
  if (error != std::errc() || fin != texto->data() + texto->size()) return std::nullopt;
  passwd pw{}, *hallado = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &hallado) != 0 || !hallado ||
      !pw.pw_dir || pw.pw_dir[0] != '/')
    return std::nullopt;
  return UsuarioInvocante{uid, pw.pw_gid, pw.pw_name,
                          std::filesystem::path(pw.pw_dir) / ".config" / "Duvanta"};
}

Config cargar_config_como(const std::optional<UsuarioInvocante>& usuario,
                          const std::filesystem::path& carpeta) {
  IdentidadPrestada identidad(usuario);
  if (!identidad.ok()) return {};
  Descriptor f(open(ruta_config(carpeta).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!f.valido() || !es_archivo_normal(f.fd())) return {};
  std::string texto;
  char buffer[8192];
  while (true) {
    ssize_t n = read(f.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    texto.append(buffer, static_cast<size_t>(n));
  }
  return decodificar_config(texto).value_or(Config{});
}

void guardar_config_como(const std::optional<UsuarioInvocante>& usuario,
                         const std::filesystem::path& carpeta, const Config& config) {
  IdentidadPrestada identidad(usuario);
  if (!identidad.ok()) return;
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  Descriptor f(open(ruta_config(carpeta).c_str(),
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!f.valido() || !es_archivo_normal(f.fd()) || ftruncate(f.fd(), 0) != 0) return;
  const std::string texto = codificar_config(config);
  size_t hecho = 0;
  while (hecho < texto.size()) {
    ssize_t n = write(f.fd(), texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    hecho += static_cast<size_t>(n);
  }
}

}  // namespace duvanta
