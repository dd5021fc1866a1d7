/*
 * Carries out the proxy's IPv4 socket operations on Linux: creating, binding, connecting with a
 * time limit, moving bytes and waiting with poll. Addresses are built by direccion, and calls that
 * move data or accept go through sin_interrupcion, which hides EINTR. No state is kept here: the
 * reason for a failure stays in errno, so a caller has to read it with codigo_error_zocalo or
 * error_zocalo before another system call replaces it.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

// The address bytes are copied unchanged, so `ip` must hold them in network order; the port comes
// in host order and is converted.
sockaddr_in direccion(Ipv4 ip, uint16_t puerto) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_addr, ip.data(), 4);
  a.sin_port = htons(puerto);
  return a;
}

// Looks at errno only after a negative result, because a successful call may leave an old EINTR
// there. Other failures go back with errno intact for the caller.
template <class F>
long sin_interrupcion(F&& llamada) {
  while (true) {
    long r = llamada();
    if (r >= 0 || errno != EINTR) return r;
  }
}

// An error or hang-up also counts as an event, so true means that the next call on the socket will
// not wait, not that data came. A time-out (0) and a failed poll (-1) both give false.
bool esperar(int s, short eventos, int ms) {
  pollfd p{s, eventos, 0};
  return sin_interrupcion([&] { return static_cast<long>(poll(&p, 1, ms)); }) > 0;
}

}  // namespace

int zocalo_tcp() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
int zocalo_udp() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
void cerrar_zocalo(int s) {
  if (s >= 0) close(s);
}
void cortar_zocalo(int s) {
  if (s < 0) return;
  // Linger on with zero seconds: close drops unsent data and sends a reset.
  const linger ya{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &ya, sizeof ya);
  close(s);
}
std::string error_zocalo() { return std::strerror(errno); }
int codigo_error_zocalo() { return errno; }

bool error_de_espera(int codigo) { return codigo == EAGAIN || codigo == EWOULDBLOCK; }

ErrorSalida error_salida(int codigo) {
  switch (codigo) {
    case ECONNREFUSED:
      return ErrorSalida::rechazada;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return ErrorSalida::inalcanzable;
    case ETIMEDOUT:
      return ErrorSalida::agotada;
    // No local address (or port) to leave from, or the link went away.
    case EADDRNOTAVAIL:
    case ENODEV:
      return ErrorSalida::ligado;
    default:
      return ErrorSalida::otro;
  }
}

int error_pendiente(int s) {
  int error = 0;
  socklen_t largo = sizeof error;
  // Reading SO_ERROR also clears it, so the caller must keep the value: a second call would give
  // 0.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &largo) != 0) return errno;
  return error;
}

bool ligar_zocalo(int s, Ipv4 ip, uint16_t puerto) {
  sockaddr_in a = direccion(ip, puerto);
  return bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}
bool escuchar_zocalo(int s, int cola) { return listen(s, cola) == 0; }

bool modo_no_bloqueante(int s, bool activo) {
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return false;
  return fcntl(s, F_SETFL, activo ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool espera_recepcion(int s, std::chrono::milliseconds espera) {
  auto ms = espera.count();
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval t{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0;
}

bool cerrar_envio(int s) { return shutdown(s, SHUT_WR) == 0; }

long enviar_zocalo(int s, const void* datos, size_t n) {
  return sin_interrupcion([&] { return static_cast<long>(send(s, datos, n, MSG_NOSIGNAL)); });
}
long recibir_zocalo(int s, void* datos, size_t n) {
  return sin_interrupcion([&] { return static_cast<long>(recv(s, datos, n, 0)); });
}
long enviar_a(int s, const void* datos, size_t n, Ipv4 ip, uint16_t puerto) {
  sockaddr_in a = direccion(ip, puerto);
  return sin_interrupcion([&] {
    return static_cast<long>(sendto(s, datos, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a));
  });
}
long recibir_de(int s, void* datos, size_t n, Ipv4& ip, uint16_t& puerto) {
  sockaddr_in de{};
  socklen_t largo = sizeof de;
  long r = sin_interrupcion([&] {
    return static_cast<long>(recvfrom(s, datos, n, MSG_TRUNC, reinterpret_cast<sockaddr*>(&de), &largo));
  });
  // MSG_TRUNC makes recvfrom return the datagram's real length even when it was cut: 700 bytes
  // arriving for n = 512 give r = 700, which is refused here. `ip` and `puerto` are written only
  // after these checks.
  if (r < 0 || static_cast<size_t>(r) > n || de.sin_family != AF_INET) return -1;
  std::memcpy(ip.data(), &de.sin_addr, 4);
  puerto = ntohs(de.sin_port);
  return r;
}

int aceptar_zocalo(int escucha, bool& vacia) {
  int c = static_cast<int>(sin_interrupcion([&] { return static_cast<long>(accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC)); }));
  // errno means something only when accept4 failed, hence the test of `c` first.
  vacia = c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  return c;
}

bool esperar_lectura(int s, int ms) { return esperar(s, POLLIN, ms); }

bool esperar_zocalos(std::span<EsperaZocalo> esperas, int ms) {
  pollfd p[8];
  // At most 8 sockets per call; a longer span is refused before any flag is written.
  if (esperas.size() > std::size(p)) return false;
  for (size_t i = 0; i < esperas.size(); ++i) {
    const auto& e = esperas[i];
    p[i] = {e.s, static_cast<short>((e.leer ? POLLIN : 0) | (e.escribir ? POLLOUT : 0)), 0};
  }
  if (sin_interrupcion([&] { return static_cast<long>(poll(p, esperas.size(), ms)); }) < 0) return false;
  for (size_t i = 0; i < esperas.size(); ++i) {
    auto& e = esperas[i];
    // poll reports these three unasked. They count as readiness for whatever was asked, so the
    // caller's next read or write meets the error instead of waiting on a dead socket.
    const bool fallo = p[i].revents & (POLLERR | POLLHUP | POLLNVAL);
    e.legible = e.leer && (fallo || (p[i].revents & POLLIN));
    e.escribible = e.escribir && (fallo || (p[i].revents & POLLOUT));
  }
  return true;
}

Conectado conectar_con_espera(int s, Ipv4 destino, uint16_t puerto, std::chrono::milliseconds espera) {
  if (!modo_no_bloqueante(s, true)) return Conectado::no;
  sockaddr_in a = direccion(destino, puerto);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) return Conectado::no;
    auto limite = std::chrono::steady_clock::now() + espera;
    while (true) {
      // Recomputed on each pass, so an interrupted poll resumes with the time left and not the
      // full `espera`. Less than 1 ms left truncates to 0 and counts as the time-out.
      auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
      if (queda.count() <= 0) {
        errno = ETIMEDOUT;  // so that error_zocalo() names the time-out
        return Conectado::no;
      }
      pollfd p{s, POLLOUT, 0};
      int r = poll(&p, 1, static_cast<int>(queda.count()));
      if (r > 0) break;
      if (r < 0 && errno != EINTR) return Conectado::no;
    }
    int error = 0;
    socklen_t largo = sizeof error;
    // Writability only says that the connect has ended; SO_ERROR says how. Its code is moved to
    // errno, where callers look for the reason.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &largo) != 0) return Conectado::no;
    if (error != 0) {
      errno = error;
      return Conectado::no;
    }
  }
  return modo_no_bloqueante(s, false) ? Conectado::si : Conectado::no;
}

std::optional<std::pair<Ipv4, uint16_t>> direccion_local(int s) {
  sockaddr_in a{};
  socklen_t largo = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo) != 0 || a.sin_family != AF_INET) return std::nullopt;
  Ipv4 ip;
  std::memcpy(ip.data(), &a.sin_addr, 4);
  return std::pair{ip, static_cast<uint16_t>(ntohs(a.sin_port))};
}

}  // namespace duvanta
