#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "navegadores/lanzamiento.hpp"

extern char** environ;

namespace duvanta {

Resultado<uint32_t> lanzar_proceso_visible(const std::filesystem::path& programa,
                                           const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A plain start: no signal blocked or ignored because the calling thread had it so.
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t ninguna, todas;
  sigemptyset(&ninguna);
  sigfillset(&todas);
  sigdelset(&todas, SIGKILL);
  sigdelset(&todas, SIGSTOP);
  posix_spawnattr_setsigmask(&atributos, &ninguna);
  posix_spawnattr_setsigdefault(&atributos, &todas);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Like a Windows child without inherited handles: only the three standard streams.
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);

  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, programa.c_str(), &acciones, &atributos, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  if (error != 0) return fallo(std::generic_category().message(error));

  std::thread([pid] {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<uint32_t>(pid);
}

}  // namespace duvanta
#endif
