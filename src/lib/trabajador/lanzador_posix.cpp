#include "lib/trabajador/lanzador.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "lib/posix.hpp"
#include "lib/trabajador/peticion.hpp"
#include "lib/utf8.hpp"

extern char** environ;

namespace duvanta {
namespace {

using reloj = std::chrono::steady_clock;
constexpr size_t MAXIMO_SALIDA = 65536;

// Reads what is there; false at the end of the stream.
bool leer_disponible(int fd, std::string& destino) {
  char b[4096];
  while (true) {
    const ssize_t n = read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    if (destino.size() < MAXIMO_SALIDA) destino.append(b, static_cast<size_t>(std::min<size_t>(n, MAXIMO_SALIDA - destino.size())));
  }
}

bool dijo_que_espera(std::string_view salida) {
  for (size_t p = salida.find(AVISO_ESPERA); p != std::string_view::npos; p = salida.find(AVISO_ESPERA, p + 1))
    if ((p == 0 || salida[p - 1] == '\n') && salida.substr(p + AVISO_ESPERA.size()).starts_with('\n')) return true;
  return false;
}

}  // namespace

Resultado<FinHijo> lanzar_hijo(const OrdenHijo& o) {
  if (o.orden.empty()) return fallo("No hay nada que ejecutar.");
  std::vector<char*> envp;
  if (o.entorno) {
    for (const auto& v : *o.entorno) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
  }
  int par[2], tubo_salida[2], tubo_errores[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) return fallo(texto_errno(errno));
  Descriptor escribe_entrada{par[0]}, lee_entrada{par[1]};
  if (pipe2(tubo_salida, O_CLOEXEC | O_NONBLOCK) != 0) return fallo(texto_errno(errno));
  Descriptor lee_salida{tubo_salida[0]}, escribe_salida{tubo_salida[1]};
  if (pipe2(tubo_errores, O_CLOEXEC | O_NONBLOCK) != 0) return fallo(texto_errno(errno));
  Descriptor lee_errores{tubo_errores[0]}, escribe_errores{tubo_errores[1]};
  // The child's ends block as usual.
  fcntl(escribe_salida.fd(), F_SETFL, 0);
  fcntl(escribe_errores.fd(), F_SETFL, 0);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, o.descriptor_entrada >= 0 ? o.descriptor_entrada : lee_entrada.fd(), 0);
  posix_spawn_file_actions_adddup2(&acciones, escribe_salida.fd(), 1);
  posix_spawn_file_actions_adddup2(&acciones, escribe_errores.fd(), 2);
  // Only the three standard streams reach the child (pkexec and the worker run as root).
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  const std::vector<std::string> resto(o.orden.begin() + 1, o.orden.end());
  auto argv = argv_de(o.orden.front(), resto);
  AtributosHijo atributos;
  pid_t pid;
  const int error = posix_spawnp(&pid, o.orden.front().c_str(), &acciones, atributos.get(), argv.data(),
                                 o.entorno ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (error != 0) return fallo(texto_errno(error));
  lee_entrada.cerrar();
  escribe_salida.cerrar();
  escribe_errores.cerrar();
  auto escribir = [&](std::string_view bytes) {
    return enviar_todo(escribe_entrada.fd(), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  if (o.entrada_por_partes) o.entrada_por_partes(escribir);
  else (void)escribir(o.entrada);
  escribe_entrada.cerrar();

  FinHijo fin;
  const auto inicio = reloj::now();
  std::optional<reloj::time_point> hasta;
  if (o.limite) hasta = inicio + *o.limite;
  bool en_espera = false;
  bool abierta_salida = true, abierta_errores = true;
  // Both outputs to their end (the child's end closes them), within the limits.
  while (abierta_salida || abierta_errores) {
    if (!en_espera && o.limite_en_espera && dijo_que_espera(fin.salida)) {
      en_espera = true;
      const auto otro = reloj::now() + *o.limite_en_espera;
      if (!hasta || otro < *hasta) hasta = otro;
    }
    int espera = -1;
    if (hasta) {
      const auto queda = std::chrono::ceil<std::chrono::milliseconds>(*hasta - reloj::now()).count();
      if (queda <= 0) break;
      espera = static_cast<int>(std::min<long long>(queda, 1 << 30));
    }
    pollfd p[2] = {{abierta_salida ? lee_salida.fd() : -1, POLLIN, 0},
                   {abierta_errores ? lee_errores.fd() : -1, POLLIN, 0}};
    const int listos = poll(p, 2, espera);
    if (listos < 0 && errno == EINTR) continue;
    if (listos < 0) break;
    if (abierta_salida && p[0].revents) abierta_salida = leer_disponible(lee_salida.fd(), fin.salida);
    if (abierta_errores && p[1].revents) abierta_errores = leer_disponible(lee_errores.fd(), fin.errores);
  }
  if (abierta_salida || abierta_errores) {
    // Still running: left to finish, drained and reaped in the background.
    fin.como = en_espera ? FinHijo::Como::en_espera : FinHijo::Como::limite;
    if (en_espera) {
      // Given up before it began: its outputs close, so that it sees nobody waits for it
      // once it gets its turn, and changes nothing then.
      lee_salida.cerrar();
      lee_errores.cerrar();
      std::thread([pid] { esperar_hijo(pid); }).detach();
      return fin;
    }
    std::thread([pid, s = lee_salida.soltar(), e = lee_errores.soltar()] {
      Descriptor ds(s), de(e);
      for (int fd : {s, e}) fcntl(fd, F_SETFL, 0);
      std::string tirada;
      for (bool a = true, b = true; a || b;) {
        pollfd p[2] = {{a ? s : -1, POLLIN, 0}, {b ? e : -1, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) break;
        if (a && p[0].revents) a = leer_disponible(s, tirada), tirada.clear();
        if (b && p[1].revents) b = leer_disponible(e, tirada), tirada.clear();
      }
      esperar_hijo(pid);
    }).detach();
    return fin;
  }
  int estado = 0;
  while (waitpid(pid, &estado, 0) < 0)
    if (errno != EINTR) return fallo(texto_errno(errno));
  if (WIFEXITED(estado)) {
    fin.codigo = static_cast<uint32_t>(WEXITSTATUS(estado));
  } else if (WIFSIGNALED(estado)) {
    fin.senal = WTERMSIG(estado);
    fin.codigo = 128u + static_cast<uint32_t>(fin.senal);
  } else {
    fin.codigo = 1;
  }
  return fin;
}

FalloHijo fallo_de(const FinHijo& fin, bool por_pkexec) {
  if (fin.codigo == 0 && fin.senal == 0) return FalloHijo::ninguno;
  if (fin.senal != 0) return FalloHijo::detenido;
  // pkexec's own answers: the prompt dismissed or refused (126), no authorization (127).
  if (por_pkexec && (fin.codigo == 126 || fin.codigo == 127)) return FalloHijo::sin_permiso;
  return FalloHijo::con_error;
}

std::string ultima_linea(std::string_view texto) {
  const auto fin = texto.find_last_not_of(" \t\r\n");
  if (fin == std::string_view::npos) return {};
  texto = texto.substr(0, fin + 1);
  const auto inicio = texto.find_last_of('\n');
  constexpr size_t MAXIMO = 1000;
  return utf8_con_reemplazo(std::string((inicio == std::string_view::npos ? texto : texto.substr(inicio + 1)).substr(0, MAXIMO)));
}

}  // namespace duvanta
