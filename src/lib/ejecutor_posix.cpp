#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "lib/ejecutor.hpp"
#include "lib/posix.hpp"
#include "lib/utf8.hpp"

extern char** environ;

namespace duvanta {
namespace {

// Reads both pipes until both end, so a child that fills one while we wait on the other
// never blocks. With a deadline, answers false when it passes first.
bool leer_ambos(Descriptor& salida, Descriptor& errores, std::string& texto_salida, std::string& texto_errores,
                std::optional<std::chrono::steady_clock::time_point> plazo) {
  std::array<char, 65536> buf;
  while (salida.valido() || errores.valido()) {
    int espera = -1;
    if (plazo) {
      const auto queda = std::chrono::ceil<std::chrono::milliseconds>(*plazo - std::chrono::steady_clock::now());
      if (queda.count() <= 0) return false;
      espera = static_cast<int>(std::min<int64_t>(queda.count(), 60'000));
    }
    pollfd fds[2] = {{salida.fd(), POLLIN, 0}, {errores.fd(), POLLIN, 0}};
    if (::poll(fds, 2, espera) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    Descriptor* tubos[2] = {&salida, &errores};
    std::string* destinos[2] = {&texto_salida, &texto_errores};
    for (int i = 0; i < 2; ++i) {
      if (!tubos[i]->valido() || fds[i].revents == 0) continue;
      ssize_t n = ::read(tubos[i]->fd(), buf.data(), buf.size());
      if (n > 0) {
        destinos[i]->append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        tubos[i]->cerrar();
      }
    }
  }
  return true;
}

// Starts the child with its file actions (which it then destroys) and clean signal state;
// `grupo` puts it in a process group of its own.
Resultado<pid_t> arrancar(const std::string& programa, const std::vector<std::string>& argumentos,
                          posix_spawn_file_actions_t& acciones, bool grupo = false) {
  auto argv = argv_de(programa, argumentos);
  // Only the three standard streams reach the child, whatever a library left open.
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  AtributosHijo atributos;
  if (grupo) atributos.grupo_propio();
  pid_t pid;
  int error = ::posix_spawnp(&pid, programa.c_str(), &acciones, atributos.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (error != 0) return fallo(texto_errno(error));
  return pid;
}

class EjecutorPosix final : public Ejecutor {
 public:
  Resultado<SalidaProceso> ejecutar_oculto(const std::string& programa,
                                           const std::vector<std::string>& argumentos) override {
    return correr(programa, argumentos, std::nullopt);
  }

  Resultado<SalidaProceso> ejecutar_oculto_con_limite(const std::string& programa,
                                                      const std::vector<std::string>& argumentos,
                                                      std::chrono::milliseconds limite) override {
    return correr(programa, argumentos, limite);
  }

  Resultado<void> lanzar_oculto(const std::string& programa,
                                const std::vector<std::string>& argumentos) override {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    auto pid = arrancar(programa, argumentos, acciones);
    if (!pid) return fallo(pid.error());
    // Reaped here while this process lives on; it outlives us otherwise.
    std::thread([pid = *pid] { esperar_hijo(pid); }).detach();
    return {};
  }
 private:
  static Resultado<SalidaProceso> correr(const std::string& programa, const std::vector<std::string>& argumentos,
                                         std::optional<std::chrono::milliseconds> limite) {
    const auto plazo = limite ? std::optional(std::chrono::steady_clock::now() + *limite) : std::nullopt;
    int tubo_salida[2], tubo_errores[2];
    if (::pipe2(tubo_salida, O_CLOEXEC) != 0) return fallo(texto_errno(errno));
    Descriptor lee_salida{tubo_salida[0]}, escribe_salida{tubo_salida[1]};
    if (::pipe2(tubo_errores, O_CLOEXEC) != 0) return fallo(texto_errno(errno));
    Descriptor lee_errores{tubo_errores[0]}, escribe_errores{tubo_errores[1]};

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, escribe_salida.fd(), 1);
    posix_spawn_file_actions_adddup2(&acciones, escribe_errores.fd(), 2);
    // A child with a limit leads its own group, so that stopping it stops what it started.
    auto pid = arrancar(programa, argumentos, acciones, limite.has_value());
    if (!pid) return fallo(pid.error());

    escribe_salida.cerrar();
    escribe_errores.cerrar();
    std::string salida, errores;
    const bool a_tiempo = leer_ambos(lee_salida, lee_errores, salida, errores, plazo);
    if (!a_tiempo) ::kill(-*pid, SIGKILL);
    const uint32_t codigo = esperar_hijo(*pid);
    if (!a_tiempo)
      return fallo("«" + programa + "» no terminó en " + std::to_string(limite->count()) + " ms y lo detuve.");
    return SalidaProceso{codigo, utf8_con_reemplazo(salida), utf8_con_reemplazo(errores)};
  }
};

}  // namespace

Ejecutor& ejecutor_real() {
  static Ejecutor& ejecutor = *new EjecutorPosix;  // never destroyed, as sistema_actual()
  return ejecutor;
}

}  // namespace duvanta
