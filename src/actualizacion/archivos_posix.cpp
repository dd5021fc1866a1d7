#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actualizacion/archivos.hpp"
#include "lib/posix.hpp"

namespace duvanta {

Resultado<void> preparar_destino(const std::filesystem::path& ruta) {
  struct stat st;
  if (::lstat(ruta.c_str(), &st) == 0) {
    const bool regular = S_ISREG(st.st_mode);
    if (::unlink(ruta.c_str()) != 0) return fallo(texto_errno(errno));
    if (!regular) return fallo(texto_errno(ELOOP));
  } else if (errno != ENOENT) {
    return fallo(texto_errno(errno));
  }
  Descriptor nuevo{::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!nuevo.valido()) return fallo(texto_errno(errno));
  return {};
}

Resultado<std::string> leer_descarga(const std::filesystem::path& ruta) {
  // O_NONBLOCK: a planted FIFO must not hang us; it is refused below.
  Descriptor d{::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (!d.valido()) return fallo(texto_errno(errno));
  struct stat st;
  if (::fstat(d.fd(), &st) != 0) return fallo(texto_errno(errno));
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
    return fallo(texto_errno(EPERM));
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(d.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(texto_errno(errno));
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

Resultado<void> escribir_archivo_nuevo(const std::filesystem::path& ruta, std::string_view bytes,
                                       std::filesystem::perms permisos) {
  Descriptor d{::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!d.valido()) return fallo(texto_errno(errno));
  auto deshacer = [&](int codigo) {
    ::unlink(ruta.c_str());
    return fallo(texto_errno(codigo));
  };
  size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = ::write(d.fd(), bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return deshacer(errno);
    hecho += static_cast<size_t>(n);
  }
  if (::fchmod(d.fd(), static_cast<mode_t>(permisos) & 07777) != 0) return deshacer(errno);
  if (::fsync(d.fd()) != 0) return deshacer(errno);
  if (::close(d.soltar()) != 0) return deshacer(errno);
  return {};
}

}  // namespace duvanta
