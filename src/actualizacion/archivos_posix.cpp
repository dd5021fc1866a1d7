#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "actualizacion/archivos.hpp"

namespace duvanta {
namespace {

std::string texto_error(int codigo) { return std::error_code(codigo, std::generic_category()).message(); }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

uint32_t pid_propio() { return static_cast<uint32_t>(::getpid()); }

Resultado<void> preparar_destino(const std::filesystem::path& ruta) {
  struct stat st;
  if (::lstat(ruta.c_str(), &st) == 0) {
    const bool regular = S_ISREG(st.st_mode);
    if (::unlink(ruta.c_str()) != 0) return fallo(texto_error(errno));
    if (!regular) return fallo(texto_error(ELOOP));
  } else if (errno != ENOENT) {
    return fallo(texto_error(errno));
  }
  Descriptor nuevo{::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (nuevo.fd < 0) return fallo(texto_error(errno));
  return {};
}

Resultado<std::string> leer_descarga(const std::filesystem::path& ruta) {
  // O_NONBLOCK: a planted FIFO must not hang us; it is refused below.
  Descriptor d{::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (d.fd < 0) return fallo(texto_error(errno));
  struct stat st;
  if (::fstat(d.fd, &st) != 0) return fallo(texto_error(errno));
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
    return fallo(texto_error(EPERM));
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(d.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(texto_error(errno));
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

Resultado<void> escribir_archivo_nuevo(const std::filesystem::path& ruta, std::string_view bytes,
                                       std::filesystem::perms permisos) {
  Descriptor d{::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (d.fd < 0) return fallo(texto_error(errno));
  auto deshacer = [&](int codigo) {
    ::unlink(ruta.c_str());
    return fallo(texto_error(codigo));
  };
  size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = ::write(d.fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return deshacer(errno);
    hecho += static_cast<size_t>(n);
  }
  if (::fchmod(d.fd, static_cast<mode_t>(permisos) & 07777) != 0) return deshacer(errno);
  if (::fsync(d.fd) != 0) return deshacer(errno);
  int fd = d.fd;
  d.fd = -1;
  if (::close(fd) != 0) return deshacer(errno);
  return {};
}

}  // namespace duvanta
