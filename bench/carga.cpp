// Load generator for the proxy benchmarks, with its own loopback server.
//   carga caudal   [SOCKS_PORT|0] MIB      one stream of MIB MiB up; prints MiB/s
//   carga bajada   [SOCKS_PORT|0] MIB      one stream of MIB MiB down; prints MiB/s
//   carga montaje  [SOCKS_PORT|0] N        N sequential connections, each with a 1-byte
//                                          round trip; prints median set-up µs and conn/s
//   carga abiertos SOCKS_PORT N            opens N tunnels, prints "listo", holds them
//                                          until standard input ends
// Port 0 means a direct connection to the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
using bench::morir;

using Reloj = std::chrono::steady_clock;

// Server. A connection that starts with 'C' and an 8-byte length is a bulk upload: the server
// drains that many bytes and answers one byte. 'D' and an 8-byte length is a bulk download:
// the server sends that many bytes. Any other connection is echoed byte for byte.
// (No half-close needed: microsocks does not pass it on.)
struct Servidor {
  int fd;
  uint16_t puerto;
  Servidor() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = local(0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1024) != 0) morir("server");
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    puerto = ntohs(a.sin_port);
    std::thread([this] {
      while (true) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::thread([c] { atender(c); }).detach();
      }
    }).detach();
  }
  static void atender(int c) {
    uint8_t primero;
    if (!leer_exacto(c, &primero, 1)) return (void)close(c);
    if (primero == 'C') {
      uint64_t total = 0;
      if (!leer_exacto(c, &total, sizeof total)) return (void)close(c);
      std::vector<uint8_t> b(1 << 16);
      while (total > 0) {
        ssize_t n = recv(c, b.data(), std::min<uint64_t>(b.size(), total), 0);
        if (n <= 0) break;
        total -= static_cast<uint64_t>(n);
      }
      uint8_t fin = 1;
      escribir(c, &fin, 1);
    } else if (primero == 'D') {
      uint64_t total = 0;
      if (!leer_exacto(c, &total, sizeof total)) return (void)close(c);
      std::vector<uint8_t> b(1 << 20, 'y');
      while (total > 0) {
        size_t n = std::min<uint64_t>(b.size(), total);
        if (!escribir(c, b.data(), n)) break;
        total -= n;
      }
    } else {
      uint8_t b[64];
      b[0] = primero;
      ssize_t n = 1;
      do {
        if (!escribir(c, b, static_cast<size_t>(n))) break;
      } while ((n = recv(c, b, sizeof b, 0)) > 0);
    }
    close(c);
  }
};

// A connection to the server, direct or through the SOCKS5 proxy at `socks`.
int abrir(uint16_t socks, uint16_t destino) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int uno = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  sockaddr_in a = local(socks ? socks : destino);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) morir("connect");
  if (!socks) return s;
  uint8_t saludo[3] = {5, 1, 0}, metodo[2];
  uint8_t pet[10] = {5, 1, 0, 1, 127, 0, 0, 1, uint8_t(destino >> 8), uint8_t(destino & 0xff)}, resp[10];
  if (!escribir(s, saludo, 3) || !leer_exacto(s, metodo, 2) || !escribir(s, pet, 10) || !leer_exacto(s, resp, 10) ||
      resp[1] != 0) {
    std::fprintf(stderr, "SOCKS handshake failed\n");
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: carga caudal|bajada|montaje|abiertos SOCKS_PORT N\n");
    return 2;
  }
  std::string modo = argv[1];
  rlimit limite{};  // thousands of tunnels and their server side
  if (getrlimit(RLIMIT_NOFILE, &limite) == 0) {
    limite.rlim_cur = limite.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limite);
  }
  auto socks = static_cast<uint16_t>(std::atoi(argv[2]));
  long n = std::atol(argv[3]);
  Servidor servidor;

  if (modo == "caudal") {
    std::vector<uint8_t> b(1 << 20, 'x');
    int s = abrir(socks, servidor.puerto);
    uint8_t cabecera[9] = {'C'};
    uint64_t total = static_cast<uint64_t>(n) << 20;
    std::memcpy(cabecera + 1, &total, sizeof total);
    auto t0 = Reloj::now();
    if (!escribir(s, cabecera, sizeof cabecera)) morir("send");
    for (long i = 0; i < n; ++i)
      if (!escribir(s, b.data(), b.size())) morir("send");
    uint8_t fin;
    if (!leer_exacto(s, &fin, 1)) morir("end");
    double seg = std::chrono::duration<double>(Reloj::now() - t0).count();
    std::printf("%.1f\n", static_cast<double>(n) / seg);
    close(s);
  } else if (modo == "bajada") {
    std::vector<uint8_t> b(1 << 20);
    int s = abrir(socks, servidor.puerto);
    uint8_t cabecera[9] = {'D'};
    uint64_t total = static_cast<uint64_t>(n) << 20;
    std::memcpy(cabecera + 1, &total, sizeof total);
    auto t0 = Reloj::now();
    if (!escribir(s, cabecera, sizeof cabecera)) morir("send");
    uint64_t recibidos = 0;
    while (recibidos < total) {
      ssize_t r = recv(s, b.data(), b.size(), 0);
      if (r <= 0) morir("recv");
      recibidos += static_cast<uint64_t>(r);
    }
    double seg = std::chrono::duration<double>(Reloj::now() - t0).count();
    std::printf("%.1f\n", static_cast<double>(n) / seg);
    close(s);
  } else if (modo == "montaje") {
    std::vector<double> us;
    auto t0 = Reloj::now();
    for (long i = 0; i < n; ++i) {
      auto t = Reloj::now();
      int s = abrir(socks, servidor.puerto);
      uint8_t x = 7;
      if (!escribir(s, &x, 1) || !leer_exacto(s, &x, 1)) morir("round trip");
      us.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t).count());
      close(s);
    }
    double seg = std::chrono::duration<double>(Reloj::now() - t0).count();
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    std::printf("%.0f %.0f\n", us[us.size() / 2], static_cast<double>(n) / seg);
  } else if (modo == "abiertos") {
    std::vector<int> abiertos;
    for (long i = 0; i < n; ++i) {
      int s = abrir(socks, servidor.puerto);
      uint8_t x = 7;
      if (!escribir(s, &x, 1) || !leer_exacto(s, &x, 1)) morir("round trip");
      abiertos.push_back(s);
    }
    std::printf("listo\n");
    std::fflush(stdout);
    char b[64];
    while (read(0, b, sizeof b) > 0) {
    }
    for (int s : abiertos) close(s);
  } else {
    return 2;
  }
  return 0;
}
