/*
 * Implements Conexion directly on POSIX sockets, with errno as the source of its error texts. The
 * local connect is made here, while the one bound to an adapter is left to conectar_por_tarjeta,
 * whose socket is then wrapped so that it closes with the object.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "diagnostico/conexion.hpp"
#include "lib/posix.hpp"
#include "proxy/salida.hpp"

namespace duvanta {

Resultado<void> Conexion::enviar(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a connection closed by the peer an ordinary EPIPE error; without it
    // SIGPIPE could end the process.
    ssize_t w = ::send(static_cast<int>(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fallo(texto_errno(errno));
    bytes = bytes.subspan(static_cast<size_t>(w));
  }
  return {};
}

Resultado<size_t> Conexion::recibir(std::span<uint8_t> destino) {
  while (true) {
    ssize_t n = ::recv(static_cast<int>(socket_), destino.data(), destino.size(), 0);
    // A signal only interrupts the wait, so the read is repeated. An expired time-out arrives as
    // EAGAIN and is returned as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(texto_errno(errno));
    return static_cast<size_t>(n);
  }
}

void Conexion::fijar_espera(std::chrono::milliseconds espera) {
  const auto ms = espera.count();
  // Splits into whole seconds and microseconds: 1500 ms gives {1, 500000}. Zero means no time-out
  // to the socket.
  timeval t{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  (void)::setsockopt(static_cast<int>(socket_), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

void Conexion::cerrar() {
  if (socket_ >= 0) ::close(static_cast<int>(std::exchange(socket_, -1)));
}

Resultado<Conexion> conectar_local(uint16_t puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return fallo(texto_errno(errno));
  Conexion c(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(puerto);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fallo(texto_errno(errno));
  return c;
}

Resultado<Conexion> conectar_desde(Ipv4 origen, Ipv4 destino, uint16_t puerto) {
  int error = 0;
  auto s = conectar_por_tarjeta(origen, destino, puerto, &error);
  if (!s) return fallo(texto_errno(error));
  return Conexion(*s);
}

}  // namespace duvanta
