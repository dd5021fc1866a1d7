#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "lib/posix.hpp"
#include "lib/texto.hpp"
#include "navegadores/procesos_linux.hpp"

namespace duvanta {
namespace {

// The whole of /proc/PID/NAME into `texto`, replacing what it held (its storage is reused
// from process to process). False when it cannot be opened. A process that ends while it is
// read gives what was read.
bool leer_proc(int proc, const std::string& ruta, std::string& texto) {
  texto.clear();
  const Descriptor fd{::openat(proc, ruta.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd.valido()) return false;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.fd(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    texto.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The real user id from a status file's text; nothing when it has none.
std::optional<uid_t> usuario_de(std::string_view status) {
  const size_t pos = status.find("\nUid:");
  if (pos == std::string_view::npos) return std::nullopt;
  size_t i = pos + 5;
  while (i < status.size() && (status[i] == '\t' || status[i] == ' ')) ++i;
  uid_t uid = 0;
  const auto [fin, error] = std::from_chars(status.data() + i, status.data() + status.size(), uid);
  if (error != std::errc{} || fin == status.data() + i) return std::nullopt;
  return uid;
}

}  // namespace

std::vector<ProcesoPerfil> procesos_con_marca(std::string_view marca) {
  const std::string buscada = minusculas(marca);
  const auto propio = static_cast<uint32_t>(::getpid());
  const uid_t usuario = ::getuid();
  std::vector<ProcesoPerfil> procesos;
  const Descriptor proc{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!proc.valido()) return procesos;
  DIR* carpeta = ::fdopendir(::dup(proc.fd()));
  if (!carpeta) return procesos;
  std::string ruta, texto;
  while (const dirent* entrada = ::readdir(carpeta)) {
    const std::string_view nombre(entrada->d_name);
    uint32_t pid = 0;
    const auto [fin, error] = std::from_chars(nombre.data(), nombre.data() + nombre.size(), pid);
    if (error != std::errc{} || fin != nombre.data() + nombre.size() || pid == propio) continue;
    // The owner first: another user's process is skipped without reading anything of it.
    // The folder's owner is the effective user id, also for a process that is not dumpable
    // (its files then show root).
    struct stat st {};
    if (::fstatat(proc.fd(), entrada->d_name, &st, 0) != 0 || st.st_uid != usuario) continue;
    ruta.assign(nombre).append("/cmdline");
    if (!leer_proc(proc.fd(), ruta, texto)) continue;
    std::ranges::replace(texto, '\0', ' ');
    if (minusculas(texto).find(buscada) == std::string::npos) continue;
    const bool hijo = es_proceso_hijo(texto);
    // Another user's browser with the same marker is none of ours, open or closed: the real
    // user id decides, as the owner of /proc/PID is the effective one.
    ruta.assign(nombre).append("/status");
    if (!leer_proc(proc.fd(), ruta, texto) || usuario_de(texto) != usuario) continue;
    procesos.push_back({pid, hijo});
  }
  ::closedir(carpeta);
  std::ranges::sort(procesos, {}, &ProcesoPerfil::pid);
  return procesos;
}

void enviar_senal_real(uint32_t pid, int senal) { ::kill(static_cast<pid_t>(pid), senal); }

void cerrar_con_marca(std::string_view marca, Reloj& reloj, const EnviarSenal& enviar) {
  cerrar_en_dos_pasos([&] { return procesos_con_marca(marca); },
                      [&](uint32_t pid) { enviar(pid, SIGTERM); },
                      [&](uint32_t pid) { enviar(pid, SIGKILL); }, reloj);
}

}  // namespace duvanta
