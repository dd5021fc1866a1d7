// Linux launch: a fork from one thread that lives as long as the program, so the child's
// parent-death signal fires only when the program itself ends (however it ends).
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/posix.hpp"
#include "navegadores/lanzamiento.hpp"

extern char** environ;

namespace duvanta {
namespace {

// Runs tasks one after another on a thread that is never joined: it ends with the process.
class HiloLanzador {
 public:
  static HiloLanzador& uno() {
    static auto* hilo = new HiloLanzador;
    return *hilo;
  }
  void ejecutar(const std::function<void()>& tarea) {
    std::promise<void> hecho;
    auto futuro = hecho.get_future();
    {
      std::lock_guard l(m_);
      cola_.emplace_back([&] {
        tarea();
        hecho.set_value();
      });
    }
    cv_.notify_one();
    futuro.wait();
  }

 private:
  HiloLanzador() {
    std::thread([this] {
      for (;;) {
        std::function<void()> tarea;
        {
          std::unique_lock l(m_);
          cv_.wait(l, [&] { return !cola_.empty(); });
          tarea = std::move(cola_.front());
          cola_.pop_front();
        }
        tarea();
      }
    }).detach();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
};

// The child between fork and exec: system calls only. Dies with its parent, starts with
// every signal at its default and none blocked, keeps only the three standard streams, and
// reports a failed exec on `aviso` (closed by a successful one).
[[noreturn]] void en_el_hijo(pid_t padre, int aviso, const char* ruta, char* const* argv, char* const* entorno) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != padre) ::_exit(127);
  struct sigaction por_defecto {};
  por_defecto.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) (void)::sigaction(s, &por_defecto, nullptr);
  sigset_t ninguna;
  sigemptyset(&ninguna);
  (void)::pthread_sigmask(SIG_SETMASK, &ninguna, nullptr);
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 65536; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::execve(ruta, argv, entorno);
  const int error = errno;
  (void)!::write(aviso, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

Resultado<uint32_t> lanzar_proceso_visible(const std::filesystem::path& programa,
                                           const std::vector<std::string>& argumentos) {
  const std::string& ruta = programa.native();
  auto argv = argv_de(ruta, argumentos);
  pid_t pid = -1;
  int error = 0;
  HiloLanzador::uno().ejecutar([&] {
    int aviso[2];
    if (::pipe2(aviso, O_CLOEXEC) != 0) {
      error = errno;
      return;
    }
    const pid_t padre = ::getpid();
    pid = ::fork();
    if (pid == 0) en_el_hijo(padre, aviso[1], ruta.c_str(), argv.data(), environ);
    if (pid < 0) error = errno;
    ::close(aviso[1]);
    int fallo_exec = 0;
    ssize_t n;
    while ((n = ::read(aviso[0], &fallo_exec, sizeof fallo_exec)) < 0 && errno == EINTR) {
    }
    ::close(aviso[0]);
    if (pid > 0 && n == static_cast<ssize_t>(sizeof fallo_exec)) {
      (void)esperar_hijo(pid);
      pid = -1;
      error = fallo_exec;
    }
  });
  if (pid < 0) return fallo(std::generic_category().message(error));
  std::thread([pid] { (void)esperar_hijo(pid); }).detach();
  return static_cast<uint32_t>(pid);
}

}  // namespace duvanta
