#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "lib/posix.hpp"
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

// A /proc cmdline split at its NUL bytes.
std::vector<std::string> argumentos_de(std::string_view cmdline) {
  std::vector<std::string> argumentos;
  while (!cmdline.empty()) {
    const size_t fin = cmdline.find('\0');
    argumentos.emplace_back(cmdline.substr(0, fin));
    cmdline = fin == std::string_view::npos ? std::string_view{} : cmdline.substr(fin + 1);
  }
  return argumentos;
}

// A process that rewrote its title into one text (Chromium's helpers do) keeps its
// arguments joined by single spaces: the profile argument must stand there whole, between
// spaces or the ends.
bool titulo_lleva_perfil(std::string_view titulo, const std::vector<std::string>& rutas) {
  for (const auto& ruta : rutas) {
    for (const std::string buscado : {"--user-data-dir=" + ruta, "-profile " + ruta}) {
      for (size_t pos = titulo.find(buscado); pos != std::string_view::npos; pos = titulo.find(buscado, pos + 1)) {
        const size_t fin = pos + buscado.size();
        if ((pos == 0 || titulo[pos - 1] == ' ') && (fin == titulo.size() || titulo[fin] == ' ')) return true;
      }
    }
  }
  return false;
}

// Whether process `nombre` (its /proc folder under `proc`) is one of the profiles' processes
// of this user, and then whether it is a helper. `ruta` and `texto` are scratch space.
std::optional<bool> proceso_de_perfiles(int proc, std::string_view nombre, const std::vector<std::string>& rutas,
                                        std::string& ruta, std::string& texto) {
  // The owner first: another user's process is skipped without reading anything of it.
  // The folder's owner is the effective user id, also for a process that is not dumpable
  // (its files then show root).
  const uid_t usuario = ::getuid();
  ruta.assign(nombre);
  struct stat st {};
  if (::fstatat(proc, ruta.c_str(), &st, 0) != 0 || st.st_uid != usuario) return std::nullopt;
  ruta.assign(nombre).append("/cmdline");
  if (!leer_proc(proc, ruta, texto)) return std::nullopt;
  const auto argumentos = argumentos_de(texto);
  const bool es_titulo = argumentos.size() == 1 && argumentos[0].find(' ') != std::string::npos;
  if (!lleva_perfil(argumentos, rutas) && !(es_titulo && titulo_lleva_perfil(argumentos[0], rutas)))
    return std::nullopt;
  std::ranges::replace(texto, '\0', ' ');
  const bool hijo = es_proceso_hijo(texto);
  // Another user's browser with the same profile is none of ours, open or closed: the real
  // user id decides, as the owner of /proc/PID is the effective one.
  ruta.assign(nombre).append("/status");
  if (!leer_proc(proc, ruta, texto) || usuario_de(texto) != usuario) return std::nullopt;
  return hijo;
}

int abrir_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int senal_por_pidfd(int pidfd, int senal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, senal, nullptr, 0));
}

}  // namespace

std::vector<ProcesoPerfil> procesos_de_perfiles(const std::vector<std::string>& rutas) {
  const auto propio = static_cast<uint32_t>(::getpid());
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
    if (auto hijo = proceso_de_perfiles(proc.fd(), nombre, rutas, ruta, texto)) procesos.push_back({pid, *hijo});
  }
  ::closedir(carpeta);
  std::ranges::sort(procesos, {}, &ProcesoPerfil::pid);
  return procesos;
}

bool senalar_proceso_de_perfiles(uint32_t pid, int senal, const std::vector<std::string>& rutas) {
  if (pid == 0 || pid == static_cast<uint32_t>(::getpid()) || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  const Descriptor pidfd{abrir_pidfd(static_cast<pid_t>(pid))};
  if (!pidfd.valido()) return false;
  // Checked after the pidfd exists: if the pid now names another process, the one the pidfd
  // holds has ended, and the signal below reaches nobody.
  const Descriptor proc{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::string ruta, texto;
  if (!proc.valido() || !proceso_de_perfiles(proc.fd(), std::to_string(pid), rutas, ruta, texto)) return false;
  return senal_por_pidfd(pidfd.fd(), senal) == 0;
}

void cerrar_perfiles(const std::vector<std::string>& rutas, Reloj& reloj, const EnviarSenal& enviar) {
  const EnviarSenal senalar =
      enviar ? enviar : [&](uint32_t pid, int senal) { (void)senalar_proceso_de_perfiles(pid, senal, rutas); };
  cerrar_en_dos_pasos([&] { return procesos_de_perfiles(rutas); },
                      [&](uint32_t pid) { senalar(pid, SIGTERM); },
                      [&](uint32_t pid) { senalar(pid, SIGKILL); }, reloj);
}

}  // namespace duvanta
