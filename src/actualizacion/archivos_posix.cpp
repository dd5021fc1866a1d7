/*
 * Handles the files of an update on POSIX systems: clears a name and leaves an empty file there,
 * reads a download block by block into a callback, and writes a new file from a producer. Paths
 * are opened with O_NOFOLLOW, so a symbolic link in the last component is refused. System errors
 * leave as Resultado texts built from errno.
 */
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
    // The link, FIFO or other special file is already gone here, yet the call still fails; a later
    // call finds the name free. A folder does not get this far, since unlink refuses it.
    if (!regular) return fallo(texto_errno(ELOOP));
  } else if (errno != ENOENT) {
    return fallo(texto_errno(errno));
  }
  // O_EXCL makes this fail if something took the name again after the unlink.
  Descriptor nuevo{::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!nuevo.valido()) return fallo(texto_errno(errno));
  return {};
}

Resultado<void> leer_descarga(const std::filesystem::path& ruta, uint64_t tope, const Bloque& bloque) {
  // O_NONBLOCK: a planted FIFO must not hang us; it is refused below.
  Descriptor d{::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (!d.valido()) return fallo(texto_errno(errno));
  struct stat st;
  if (::fstat(d.fd(), &st) != 0) return fallo(texto_errno(errno));
  // Asked of the open descriptor and not of the path, so the answer is about the very file that is
  // read, even if the name is replaced meanwhile.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
    return fallo(texto_errno(EPERM));
  uint64_t total = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(d.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(texto_errno(errno));
    if (n == 0) return {};
    total += static_cast<uint64_t>(n);
    // Checked before the block is handed on. With a tope of 100000, a first block of 65536 bytes
    // is delivered and a second full one (131072) is refused, so bloque may already have seen part
    // of a file that fails.
    if (total > tope) return fallo(std::string(TEXTO_DESCARGA_GRANDE));
    if (!bloque(std::string_view(buf, static_cast<size_t>(n)))) return fallo(texto_errno(EIO));
  }
}

Resultado<void> escribir_archivo_nuevo(const std::filesystem::path& ruta, const Fuente& fuente,
                                       std::filesystem::perms permisos) {
  Descriptor d{::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!d.valido()) return fallo(texto_errno(errno));
  // Callers build the text from errno before this runs, so unlink cannot change the reason
  // reported.
  auto deshacer = [&](const std::string& motivo) {
    ::unlink(ruta.c_str());
    return fallo(motivo);
  };
  // Kept outside the callback because fuente only sees false; a write error is reported ahead of
  // fuente's own.
  int error = 0;
  auto escrito = fuente([&](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(d.fd(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  });
  if (error != 0) return deshacer(texto_errno(error));
  if (!escrito) return deshacer(escrito.error());
  // The file stays at 0600 while it is being filled and gets its final mode only when complete.
  // fchmod is not subject to the umask, unlike the mode given to open.
  if (::fchmod(d.fd(), static_cast<mode_t>(permisos) & 07777) != 0) return deshacer(texto_errno(errno));
  if (::fsync(d.fd()) != 0) return deshacer(texto_errno(errno));
  // soltar gives up the descriptor so that the destructor does not close it a second time; close
  // itself may still report a failed write.
  if (::close(d.soltar()) != 0) return deshacer(texto_errno(errno));
  return {};
}

}  // namespace duvanta
