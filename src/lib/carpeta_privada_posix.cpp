#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/carpeta_privada.hpp"
#include "lib/posix.hpp"

namespace duvanta {

Resultado<void> carpeta_privada(const std::filesystem::path& carpeta) {
  auto error = [&](int codigo) {
    return fallo("No se puede usar la carpeta «" + carpeta.string() + "»: " + texto_errno(codigo));
  };
  std::error_code ec;
  if (carpeta.has_parent_path()) std::filesystem::create_directories(carpeta.parent_path(), ec);
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return error(errno);
  const Descriptor fd{::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!fd.valido()) return error(errno);
  struct stat st {};
  if (::fstat(fd.fd(), &st) != 0) return error(errno);
  if (st.st_uid != ::geteuid()) return fallo("La carpeta «" + carpeta.string() + "» es de otro usuario.");
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.fd(), 0700) != 0) return error(errno);
  return {};
}

}  // namespace duvanta
