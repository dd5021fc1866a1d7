// Load test of the proxy at a desktop's limits (not part of the test suite).
//   aguante PROXY_BENCH [IDLE_TUNNELS [STALLED_HANDSHAKES]]     (defaults 2000 and 500)
// Starts PROXY_BENCH on 127.0.0.1 with a soft descriptor limit of 1024, then, all on
// loopback: measures one bulk stream; opens the idle tunnels and the stalled handshakes (a
// connection that never sends its greeting); checks that new connections still echo, that
// every idle tunnel still echoes, and measures the bulk stream again under that load; waits
// for the stalled handshakes to be closed (30 s); closes everything and checks that the
// proxy's descriptors and threads are back to their idle count. Prints each figure and
// exits 1 when a goal is missed.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zocalos_bench.hpp"

namespace {

using bench::escribir;
using bench::leer_exacto;
using bench::local;
// Exit status 1 is a missed goal; 2 is a failure of the test itself.
[[noreturn]] void morir(const char* que) { bench::morir(que, 2); }

using Reloj = std::chrono::steady_clock;

int escuchar(uint16_t& puerto) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = local(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4096) != 0) morir("listen");
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  puerto = ntohs(a.sin_port);
  return fd;
}

// Echo server for thousands of connections, on one thread.
void eco(int escucha) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = escucha;
  epoll_ctl(ep, EPOLL_CTL_ADD, escucha, &e);
  epoll_event ev[256];
  uint8_t b[4096];
  while (true) {
    int n = epoll_wait(ep, ev, 256, -1);
    for (int i = 0; i < n; ++i) {
      int fd = ev[i].data.fd;
      if (fd == escucha) {
        int c = accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        epoll_event ec{};
        ec.events = EPOLLIN;
        ec.data.fd = c;
        epoll_ctl(ep, EPOLL_CTL_ADD, c, &ec);
        continue;
      }
      ssize_t r = recv(fd, b, sizeof b, 0);
      if (r <= 0) {
        close(fd);
        continue;
      }
      escribir(fd, b, static_cast<size_t>(r));
    }
  }
}

// Bulk sink: reads an 8-byte length, drains that many bytes, answers one byte.
void sumidero(int escucha) {
  while (true) {
    int c = accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::thread([c] {
      uint64_t total = 0;
      if (leer_exacto(c, &total, sizeof total)) {
        std::vector<uint8_t> b(1 << 16);
        while (total > 0) {
          ssize_t n = recv(c, b.data(), std::min<uint64_t>(b.size(), total), 0);
          if (n <= 0) break;
          total -= static_cast<uint64_t>(n);
        }
        uint8_t fin = 1;
        escribir(c, &fin, 1);
      }
      close(c);
    }).detach();
  }
}

int conectar(uint16_t puerto) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int uno = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  timeval t{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  sockaddr_in a = local(puerto);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A tunnel through the proxy to `destino`, or -1.
int tunel(uint16_t socks, uint16_t destino) {
  int s = conectar(socks);
  if (s < 0) return -1;
  uint8_t pedido[13] = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, uint8_t(destino >> 8), uint8_t(destino & 0xff)};
  uint8_t r[12];
  if (!escribir(s, pedido, sizeof pedido) || !leer_exacto(s, r, sizeof r) || r[3] != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool eco_vivo(int s) {
  uint8_t x = 42, y = 0;
  return escribir(s, &x, 1) && leer_exacto(s, &y, 1) && y == 42;
}

// MiB/s of one upload of `mib` MiB through the proxy, or 0.
double caudal(uint16_t socks, uint16_t sumidero, long mib) {
  int s = tunel(socks, sumidero);
  if (s < 0) return 0;
  std::vector<uint8_t> b(1 << 20, 'x');
  uint64_t total = static_cast<uint64_t>(mib) << 20;
  auto t0 = Reloj::now();
  bool ok = escribir(s, &total, sizeof total);
  for (long i = 0; ok && i < mib; ++i) ok = escribir(s, b.data(), b.size());
  uint8_t fin;
  ok = ok && leer_exacto(s, &fin, 1);
  double seg = std::chrono::duration<double>(Reloj::now() - t0).count();
  close(s);
  return ok ? static_cast<double>(mib) / seg : 0;
}

double mediana_caudal(uint16_t socks, uint16_t sumidero, long mib) {
  std::vector<double> v;
  for (int i = 0; i < 5; ++i) v.push_back(caudal(socks, sumidero, mib));
  std::sort(v.begin(), v.end());
  return v[2];
}

size_t contar(const std::string& carpeta) {
  size_t n = 0;
  if (DIR* d = opendir(carpeta.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

struct Cuenta {
  size_t descriptores, hilos;
};
Cuenta cuenta(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  return {contar(base + "/fd"), contar(base + "/task")};
}

int fallos = 0;
void meta(bool cumplida, const char* texto) {
  std::printf("  %-4s %s\n", cumplida ? "ok" : "MISS", texto);
  if (!cumplida) ++fallos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: aguante PROXY_BENCH [IDLE_TUNNELS [STALLED_HANDSHAKES]]\n");
    return 2;
  }
  long n_tuneles = argc > 2 ? std::atol(argv[2]) : 2000;
  long n_colgados = argc > 3 ? std::atol(argv[3]) : 500;
  signal(SIGPIPE, SIG_IGN);
  rlimit propio{};
  getrlimit(RLIMIT_NOFILE, &propio);
  propio.rlim_cur = propio.rlim_max;
  setrlimit(RLIMIT_NOFILE, &propio);

  // The proxy under a desktop session's soft limit.
  int entrada[2], salida[2];
  if (pipe(entrada) != 0 || pipe(salida) != 0) morir("pipe");
  pid_t proxy = fork();
  if (proxy == 0) {
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = 1024;
    setrlimit(RLIMIT_NOFILE, &l);
    dup2(entrada[0], 0);
    dup2(salida[1], 1);
    close(entrada[1]);
    close(salida[0]);
    execl(argv[1], argv[1], "127.0.0.1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(entrada[0]);
  close(salida[1]);
  char linea[16] = {};
  if (read(salida[0], linea, sizeof linea - 1) <= 0) morir("proxy port");
  auto socks = static_cast<uint16_t>(std::atoi(linea));

  uint16_t puerto_eco = 0, puerto_sumidero = 0;
  int escucha_eco = escuchar(puerto_eco), escucha_sumidero = escuchar(puerto_sumidero);
  std::thread(eco, escucha_eco).detach();
  std::thread(sumidero, escucha_sumidero).detach();

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Cuenta reposo = cuenta(proxy);
  std::printf("proxy pid %d, soft limit 1024 at start; idle: %zu descriptors, %zu threads\n", proxy,
              reposo.descriptores, reposo.hilos);
  const long MIB = 512;
  double sin_carga = mediana_caudal(socks, puerto_sumidero, MIB);
  std::printf("bulk stream, unloaded: %.0f MiB/s (median of 5)\n", sin_carga);

  std::vector<int> tuneles;
  for (long i = 0; i < n_tuneles; ++i) {
    int s = tunel(socks, puerto_eco);
    if (s < 0 || !eco_vivo(s)) break;
    tuneles.push_back(s);
  }
  std::vector<int> colgados;
  std::vector<Reloj::time_point> desde;
  for (long i = 0; i < n_colgados; ++i) {
    int s = conectar(socks);
    if (s < 0) break;
    colgados.push_back(s);
    desde.push_back(Reloj::now());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Cuenta cargado = cuenta(proxy);
  std::printf("held: %zu idle tunnels, %zu stalled handshakes; proxy: %zu descriptors, %zu threads\n",
              tuneles.size(), colgados.size(), cargado.descriptores, cargado.hilos);

  int nuevos_ok = 0;
  for (int i = 0; i < 100; ++i) {
    int s = tunel(socks, puerto_eco);
    if (s >= 0 && eco_vivo(s)) ++nuevos_ok;
    if (s >= 0) close(s);
  }
  size_t vivos = 0;
  for (int s : tuneles) vivos += eco_vivo(s);
  double con_carga = mediana_caudal(socks, puerto_sumidero, MIB);
  std::printf("under load: %d/100 new connections echo, %zu/%zu idle tunnels still echo, bulk %.0f MiB/s (%.2f x unloaded)\n",
              nuevos_ok, vivos, tuneles.size(), con_carga, sin_carga > 0 ? con_carga / sin_carga : 0);

  // Stalled handshakes: each should be closed by the proxy about 30 s after it connected.
  std::vector<double> cerrado_a;
  auto limite = Reloj::now() + std::chrono::seconds(45);
  for (size_t i = 0; i < colgados.size(); ++i) {
    pollfd p{colgados[i], POLLIN, 0};
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
    char b;
    if (queda > 0 && poll(&p, 1, static_cast<int>(queda)) == 1 && recv(colgados[i], &b, 1, 0) <= 0)
      cerrado_a.push_back(std::chrono::duration<double>(Reloj::now() - desde[i]).count());
  }
  double primero = cerrado_a.empty() ? 0 : *std::min_element(cerrado_a.begin(), cerrado_a.end());
  double ultimo = cerrado_a.empty() ? 0 : *std::max_element(cerrado_a.begin(), cerrado_a.end());
  std::printf("stalled handshakes closed by the proxy: %zu/%zu, after %.1f to %.1f s\n", cerrado_a.size(),
              colgados.size(), primero, ultimo);

  for (int s : tuneles) close(s);
  for (int s : colgados) close(s);
  Cuenta final{};
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    final = cuenta(proxy);
    if (final.descriptores == reposo.descriptores && final.hilos == reposo.hilos) break;
  }
  std::printf("after all closed: %zu descriptors, %zu threads (idle: %zu, %zu)\n", final.descriptores, final.hilos,
              reposo.descriptores, reposo.hilos);

  std::printf("goals:\n");
  meta(static_cast<long>(tuneles.size()) == n_tuneles && static_cast<long>(colgados.size()) == n_colgados,
       "all idle tunnels and stalled handshakes held at once under a soft limit of 1024");
  meta(nuevos_ok == 100 && vivos == tuneles.size(), "new connections and held tunnels echo under that load");
  meta(sin_carga > 0 && con_carga >= 0.5 * sin_carga, "bulk stream under load >= 0.5 x unloaded");
  // Each is timed from its connect; the proxy's clock starts when its thread runs.
  meta(cerrado_a.size() == colgados.size() && primero >= 29.5 && ultimo <= 33,
       "stalled handshakes closed at 30 s (from connect, thread start-up included)");
  meta(final.descriptores == reposo.descriptores && final.hilos == reposo.hilos,
       "descriptors and threads back to the idle count");

  close(entrada[1]);
  int st = 0;
  waitpid(proxy, &st, 0);
  return fallos ? 1 : 0;
}
