#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "lib/posix.hpp"
#include "main/copia_unica.hpp"

namespace duvanta {

bool tomar_copia_unica(const std::vector<std::filesystem::path>& carpetas) {
  // Dropped again when one of them is held elsewhere.
  std::vector<Descriptor> tomadas;
  for (const auto& carpeta : carpetas) {
    if (carpeta.empty()) continue;
    std::error_code ec;
    if (std::filesystem::create_directories(carpeta, ec)) ::chmod(carpeta.c_str(), 0700);
    Descriptor fd{::open((carpeta / "duvanta.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (!fd.valido()) continue;
    int r;
    while ((r = ::flock(fd.fd(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
      if (errno == EWOULDBLOCK) return false;
      continue;
    }
    tomadas.push_back(std::move(fd));
  }
  for (auto& fd : tomadas) (void)fd.soltar();  // held until the process ends
  return true;
}

}  // namespace duvanta
