#include "lib/posix.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace duvanta {

void Descriptor::cerrar() {
  // Resetting to -1 makes a second call harmless; the number may by then belong to another open
  // descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool sin_lector(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (poll(&p, 1, 0) < 0)
    if (errno != EINTR) return false;
  return (p.revents & POLLERR) != 0;
}

bool enviar_todo(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a vanished peer into an error return.
    ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(w));
  }
  return true;
}

std::string texto_errno(int codigo) {
  char buf[256];
  // This strerror_r returns the text's address, which need not be buf, so the returned pointer is
  // the one to use.
  return std::string(strerror_r(codigo, buf, sizeof buf));
}

std::vector<char*> argv_de(const std::string& programa, const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  argv.reserve(argumentos.size() + 2);
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

AtributosHijo::AtributosHijo() {
  posix_spawnattr_init(&atributos_);
  sigset_t ninguna, todas;
  sigemptyset(&ninguna);
  sigfillset(&todas);
  // The actions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
  // reset.
  sigdelset(&todas, SIGKILL);
  sigdelset(&todas, SIGSTOP);
  posix_spawnattr_setsigmask(&atributos_, &ninguna);
  posix_spawnattr_setsigdefault(&atributos_, &todas);
  posix_spawnattr_setflags(&atributos_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void AtributosHijo::grupo_propio() {
  short banderas = 0;
  posix_spawnattr_getflags(&atributos_, &banderas);
  // Setting flags replaces them all; reading them first keeps the signal flags from the
  // constructor.
  posix_spawnattr_setflags(&atributos_, static_cast<short>(banderas | POSIX_SPAWN_SETPGROUP));
  // Group 0 means a new group numbered as the child's own pid.
  posix_spawnattr_setpgroup(&atributos_, 0);
}

AtributosHijo::~AtributosHijo() { posix_spawnattr_destroy(&atributos_); }

std::expected<pid_t, int> lanzar_con_entrada(const std::vector<std::string>& orden, int entrada, int errores) {
  if (orden.empty()) return std::unexpected(ENOENT);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, entrada, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  if (errores >= 0)
    posix_spawn_file_actions_adddup2(&acciones, errores, 2);
  else
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  // The actions run in the order added. This must stay last, because entrada and errores are
  // usually 3 or higher and must be duplicated before they are closed.
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  const std::vector<std::string> resto(orden.begin() + 1, orden.end());
  // argv points into orden and resto, so both must live until the spawn returns.
  auto argv = argv_de(orden.front(), resto);
  AtributosHijo atributos;
  pid_t pid;
  const int error = posix_spawnp(&pid, orden.front().c_str(), &acciones, atributos.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  // posix_spawnp returns its error number; errno is not the place to look.
  if (error != 0) return std::unexpected(error);
  return pid;
}

uint32_t esperar_hijo(pid_t pid) {
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  // Exit code 3 gives 3; an end by SIGKILL (9) gives 137. A child that exits with 137 itself looks
  // the same.
  return WIFEXITED(estado)     ? static_cast<uint32_t>(WEXITSTATUS(estado))
         : WIFSIGNALED(estado) ? 128u + static_cast<uint32_t>(WTERMSIG(estado))
                               : 1u;
}

}  // namespace duvanta
