#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/omitir.hpp"
#include "proxy/ipv4.hpp"

namespace duvanta::prueba {

using Bytes = std::vector<uint8_t>;

// Whether this process may create network namespaces (root with CAP_SYS_ADMIN).
inline bool puede_aislar() {
  static const bool puede = [] {
    if (geteuid() != 0) return false;
    bool ok = false;
    std::thread([&] { ok = unshare(CLONE_NEWNET) == 0; }).join();
    return ok;
  }();
  return puede;
}

#define NECESITA_ROOT()                                                                     \
  do {                                                                                      \
    if (!::duvanta::prueba::puede_aislar())                                                 \
      OMITIR("needs root: runs in a network namespace of its own (CI runs as root)");       \
  } while (0)

// Runs `f` on a thread inside a new, empty network namespace (only lo, up) and waits for it.
// Threads started by `f` stay in that namespace; it disappears with its last socket and
// thread, so nothing is left behind. `extra` lists addresses to add to lo ("1.1.1.1/32").
// Callers skip first with NECESITA_ROOT: on the machine's own loopback the fixed ports would
// meet other programs (and this program's own TIME_WAIT sockets).
inline void en_red_aislada(const std::function<void()>& f, const std::vector<std::string>& extra = {}) {
  std::thread hilo([&] {
    if (unshare(CLONE_NEWNET) != 0) std::abort();
    if (std::system("ip link set lo up") != 0) std::abort();
    for (const auto& d : extra)
      if (std::system(("ip addr add " + d + " dev lo").c_str()) != 0) std::abort();
    f();
  });
  hilo.join();
}

inline sockaddr_in direccion(Ipv4 ip, uint16_t puerto) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_addr, ip.data(), 4);
  a.sin_port = htons(puerto);
  return a;
}

inline constexpr Ipv4 LOCAL = {127, 0, 0, 1};

// A descriptor closed at the end of its scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (fd >= 0) close(fd);
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// A TCP connection to ip:puerto with a safety receive time-out (a hung proxy fails the test
// instead of hanging it), or -1 in fd with errno set.
inline Fd conectar_tcp(Ipv4 ip, uint16_t puerto) {
  Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval t{20, 0};
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  sockaddr_in a = direccion(ip, puerto);
  if (connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    s = Fd();
    errno = e;
  }
  return s;
}

// Both ends of a loopback TCP connection on a free port, each with the safety receive
// time-out.
inline std::pair<Fd, Fd> par_tcp() {
  Fd escucha(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = direccion(LOCAL, 0);
  socklen_t largo = sizeof a;
  if (bind(escucha.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(escucha.fd, 1) != 0 ||
      getsockname(escucha.fd, reinterpret_cast<sockaddr*>(&a), &largo) != 0)
    return {};
  Fd uno = conectar_tcp(LOCAL, ntohs(a.sin_port));
  Fd otro(accept4(escucha.fd, nullptr, nullptr, SOCK_CLOEXEC));
  timeval t{20, 0};
  setsockopt(otro.fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return {std::move(uno), std::move(otro)};
}

inline bool enviar(int fd, const Bytes& b) {
  size_t hecho = 0;
  while (hecho < b.size()) {
    ssize_t w = send(fd, b.data() + hecho, b.size() - hecho, MSG_NOSIGNAL);
    if (w <= 0) return false;
    hecho += static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes (fewer when the stream ends first).
inline Bytes recibir(int fd, size_t n) {
  Bytes b(n);
  size_t hecho = 0;
  while (hecho < n) {
    ssize_t r = recv(fd, b.data() + hecho, n - hecho, 0);
    if (r <= 0) break;
    hecho += static_cast<size_t>(r);
  }
  b.resize(hecho);
  return b;
}

// Everything until the end of the stream.
inline Bytes recibir_todo(int fd) {
  Bytes b;
  uint8_t tmp[65536];
  while (true) {
    ssize_t r = recv(fd, tmp, sizeof tmp, 0);
    if (r <= 0) break;
    b.insert(b.end(), tmp, tmp + r);
  }
  return b;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes texto(std::string_view t) { return Bytes(t.begin(), t.end()); }

// SOCKS5 CONNECT requests.
inline Bytes connect_ipv4(Ipv4 ip, uint16_t puerto) {
  return {5, 1, 0, 1, ip[0], ip[1], ip[2], ip[3], uint8_t(puerto >> 8), uint8_t(puerto & 0xff)};
}
inline Bytes connect_nombre(std::string_view nombre, uint16_t puerto) {
  Bytes b = {5, 1, 0, 3, uint8_t(nombre.size())};
  for (char ch : nombre) b.push_back(static_cast<uint8_t>(ch));
  b.push_back(uint8_t(puerto >> 8));
  b.push_back(uint8_t(puerto & 0xff));
  return b;
}

// A TCP server on ip:0 that serves one connection at a time with `atender` on its own thread.
// Records the address each client came from.
class ServidorTcp {
 public:
  explicit ServidorTcp(std::function<void(int)> atender, Ipv4 ip = LOCAL) : atender_(std::move(atender)) {
    escucha_ = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = direccion(ip, 0);
    bind(escucha_.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(escucha_.fd, 64);
    socklen_t l = sizeof a;
    getsockname(escucha_.fd, reinterpret_cast<sockaddr*>(&a), &l);
    puerto = ntohs(a.sin_port);
    pipe(aviso_);
    hilo_ = std::thread([this] { bucle(); });
  }
  ~ServidorTcp() {
    ::write(aviso_[1], "x", 1);
    hilo_.join();
    close(aviso_[0]);
    close(aviso_[1]);
  }
  std::vector<sockaddr_in> clientes() {
    std::lock_guard g(m_);
    return clientes_;
  }

  uint16_t puerto = 0;

 private:
  void bucle() {
    while (true) {
      pollfd p[2] = {{escucha_.fd, POLLIN, 0}, {aviso_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[1].revents) return;
      sockaddr_in de{};
      socklen_t l = sizeof de;
      Fd c(accept4(escucha_.fd, reinterpret_cast<sockaddr*>(&de), &l, SOCK_CLOEXEC));
      if (c.fd < 0) continue;
      {
        std::lock_guard g(m_);
        clientes_.push_back(de);
      }
      timeval t{20, 0};
      setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      atender_(c.fd);
    }
  }

  std::function<void(int)> atender_;
  Fd escucha_;
  int aviso_[2] = {-1, -1};
  std::mutex m_;
  std::vector<sockaddr_in> clientes_;
  std::thread hilo_;
};

// An echo server on ip:0 that serves many connections at once, on one thread.
class ServidorEco {
 public:
  explicit ServidorEco(Ipv4 ip = LOCAL) {
    escucha_ = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = direccion(ip, 0);
    bind(escucha_.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(escucha_.fd, 512);
    socklen_t l = sizeof a;
    getsockname(escucha_.fd, reinterpret_cast<sockaddr*>(&a), &l);
    puerto = ntohs(a.sin_port);
    pipe(aviso_);
    hilo_ = std::thread([this] { bucle(); });
  }
  ~ServidorEco() {
    ::write(aviso_[1], "x", 1);
    hilo_.join();
    close(aviso_[0]);
    close(aviso_[1]);
  }

  uint16_t puerto = 0;

 private:
  void bucle() {
    std::vector<Fd> clientes;
    while (true) {
      std::vector<pollfd> p = {{aviso_[0], POLLIN, 0}, {escucha_.fd, POLLIN, 0}};
      for (const Fd& c : clientes) p.push_back({c.fd, POLLIN, 0});
      if (poll(p.data(), p.size(), -1) < 0 || p[0].revents) return;
      std::vector<Fd> siguen;
      for (size_t i = 2; i < p.size(); ++i) {
        uint8_t b[4096];
        ssize_t n = p[i].revents ? recv(p[i].fd, b, sizeof b, 0) : 1;
        if (n <= 0) continue;  // closed here, at the end of its stream
        if (p[i].revents) send(p[i].fd, b, static_cast<size_t>(n), MSG_NOSIGNAL);
        siguen.push_back(std::move(clientes[i - 2]));
      }
      clientes = std::move(siguen);
      if (p[1].revents) clientes.emplace_back(accept4(escucha_.fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
  }

  Fd escucha_;
  int aviso_[2] = {-1, -1};
  std::thread hilo_;
};

// A port on ip where nothing listens (bound, never listening, so no one else takes it).
struct PuertoCerrado {
  Fd s{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  uint16_t puerto = 0;
  explicit PuertoCerrado(Ipv4 ip = LOCAL) {
    sockaddr_in a = direccion(ip, 0);
    bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &l);
    puerto = ntohs(a.sin_port);
  }
};

}  // namespace duvanta::prueba
