#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "fakes/esperar.hpp"
#include <vector>

extern char** environ;

namespace duvanta::prueba {


// A child process running in the background with the test's environment. Its output goes to
// a file; an optional pipe end becomes its descriptor 3. Killed at the end if still running.
class Proceso {
 public:
  Proceso(std::vector<std::string> argv, const std::string& salida, int fd3 = -1) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&acciones, fd3, 3);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], &acciones, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
  }
  ~Proceso() {
    if (pid_ <= 0 || estado_) return;
    ::kill(pid_, SIGTERM);
    if (!esperar_fin(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      esperar_fin(std::chrono::seconds(5));
    }
  }
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;

  bool iniciado() const { return pid_ > 0; }
  void senal(int numero) {
    if (pid_ > 0 && !estado_) ::kill(pid_, numero);
  }
  bool vivo() { return pid_ > 0 && !terminado(); }

  // The exit status once it ended (128 + signal when killed).
  std::optional<int> esperar_fin(std::chrono::seconds limite) {
    esperar_hasta([this] { return terminado(); }, limite);
    return estado_;
  }

 private:
  bool terminado() {
    if (estado_) return true;
    int e = 0;
    if (::waitpid(pid_, &e, WNOHANG) != pid_) return false;
    estado_ = WIFEXITED(e) ? WEXITSTATUS(e) : 128 + WTERMSIG(e);
    return true;
  }

  pid_t pid_ = -1;
  std::optional<int> estado_;
};

// Starts a server that writes one line (its display or address) on descriptor 3, and reads it.
inline std::optional<std::string> leer_linea_fd3(std::vector<std::string> argv, const std::string& salida,
                                                 std::unique_ptr<Proceso>& proceso) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return std::nullopt;
  proceso = std::make_unique<Proceso>(std::move(argv), salida, tubo[1]);
  ::close(tubo[1]);
  // Bounded: a server that never gets ready fails the test instead of holding it.
  std::string linea;
  char c;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool entera = false;
  for (pollfd p{tubo[0], POLLIN, 0}; !entera && std::chrono::steady_clock::now() < fin;) {
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::read(tubo[0], &c, 1) != 1) break;
    entera = c == '\n';
    if (!entera) linea += c;
  }
  ::close(tubo[0]);
  if (!entera || linea.empty()) return std::nullopt;
  return linea;
}

}  // namespace duvanta::prueba
