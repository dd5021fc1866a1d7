#pragma once
// Small POSIX helpers shared by the runner, the browser launch and the proxy.
#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace duvanta {

// Owns one descriptor and closes it once, on every path.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& otro) noexcept : fd_(otro.soltar()) {}
  Descriptor& operator=(Descriptor&& otro) noexcept {
    if (this != &otro) {
      cerrar();
      fd_ = otro.soltar();
    }
    return *this;
  }
  ~Descriptor() { cerrar(); }

  int fd() const { return fd_; }
  bool valido() const { return fd_ >= 0; }
  void cerrar();
  // Gives the descriptor up to the caller.
  int soltar() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Sends every byte on a socket, retrying after signals; never raises SIGPIPE. False on a
// send error or when the peer is gone.
bool enviar_todo(int fd, std::span<const uint8_t> bytes);

// Whether the pipe that `fd` writes to has no reader left (its reader closed it). False for
// anything else, a file or a terminal.
bool sin_lector(int fd);

// The system's text for an errno value.
std::string texto_errno(int codigo);

// argv for exec: the program, then each argument, then the terminating null. The strings
// must outlive it.
std::vector<char*> argv_de(const std::string& programa, const std::vector<std::string>& argumentos);

// Spawn attributes for a child that starts as a fresh program: every signal at its default
// action and none blocked, whatever this process ignores or its calling thread blocks.
class AtributosHijo {
 public:
  AtributosHijo();
  ~AtributosHijo();
  AtributosHijo(const AtributosHijo&) = delete;
  AtributosHijo& operator=(const AtributosHijo&) = delete;
  const posix_spawnattr_t* get() const { return &atributos_; }
  // The child leads a process group of its own.
  void grupo_propio();

 private:
  posix_spawnattr_t atributos_;
};

// Starts `orden` (its program looked up in PATH) with `entrada` as its standard input,
// nothing on its standard output, `errores` as its standard error (-1: nothing) and no other
// descriptor. Answers the child's pid, or the spawn's error number.
std::expected<pid_t, int> lanzar_con_entrada(const std::vector<std::string>& orden, int entrada, int errores);

// Waits for a child to end, retrying after signals. Answers its exit code, 128 + the
// signal that ended it, or 1.
uint32_t esperar_hijo(pid_t pid);

}  // namespace duvanta
