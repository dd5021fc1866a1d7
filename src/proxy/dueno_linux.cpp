/*
 * Finds the user id that owns the client end of a TCP connection by asking the kernel over a
 * sock_diag netlink socket. dueno_del_cliente turns the accepted socket's endpoints around, sends
 * what pedido_dueno builds and reads datagrams until leer_dueno recognises an answer. The netlink
 * socket is opened on first use and kept between calls; a failed send or receive closes it, and
 * the next call opens another. The sequence number ties an answer to its request.
 */
#include "proxy/dueno_linux.hpp"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace duvanta {
namespace {

// The kernel answers at once; a lost answer must not hold the loop.
constexpr int ESPERA_RESPUESTA_MS = 200;

// Ports go in network order, while the addresses are already bytes in that order. IPv4 fills only
// the first word of each address field; the caller zeroes the rest. Without an interface or a
// cookie, the endpoints alone identify the socket.
void poner_extremos(inet_diag_sockid& id, const ExtremosTcp& s) {
  id.idiag_sport = htons(s.puerto_local);
  id.idiag_dport = htons(s.puerto_remoto);
  std::memcpy(&id.idiag_src[0], s.local.data(), 4);
  std::memcpy(&id.idiag_dst[0], s.remoto.data(), 4);
  id.idiag_if = 0;
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
}

bool mismos_extremos(const inet_diag_sockid& id, const ExtremosTcp& s) {
  return ntohs(id.idiag_sport) == s.puerto_local && ntohs(id.idiag_dport) == s.puerto_remoto &&
         std::memcmp(&id.idiag_src[0], s.local.data(), 4) == 0 && std::memcmp(&id.idiag_dst[0], s.remoto.data(), 4) == 0;
}

}  // namespace

std::vector<uint8_t> pedido_dueno(const ExtremosTcp& socket, uint32_t secuencia) {
  struct {
    nlmsghdr cabecera;
    inet_diag_req_v2 pedido;
  } m{};
  m.cabecera.nlmsg_len = sizeof m;
  m.cabecera.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without the dump flag this asks for the one socket with these endpoints, not a listing.
  m.cabecera.nlmsg_flags = NLM_F_REQUEST;
  m.cabecera.nlmsg_seq = secuencia;
  m.pedido.sdiag_family = AF_INET;
  m.pedido.sdiag_protocol = IPPROTO_TCP;
  m.pedido.idiag_states = ~0u;
  poner_extremos(m.pedido.id, socket);
  std::vector<uint8_t> b(sizeof m);
  std::memcpy(b.data(), &m, sizeof m);
  return b;
}

RespuestaDueno leer_dueno(std::span<const uint8_t> respuesta, const ExtremosTcp& socket, uint32_t secuencia) {
  // One message per datagram: the request asks for one socket.
  nlmsghdr cabecera;
  if (respuesta.size() < sizeof cabecera) return {};
  std::memcpy(&cabecera, respuesta.data(), sizeof cabecera);
  if (cabecera.nlmsg_len < sizeof cabecera || cabecera.nlmsg_len > respuesta.size() || cabecera.nlmsg_seq != secuencia)
    return {};
  // The body ends at the message's own length, not the datagram's: a length of 88 leaves 72 bytes
  // after the 16 of the header.
  auto cuerpo = respuesta.subspan(NLMSG_HDRLEN, cabecera.nlmsg_len - std::min<size_t>(cabecera.nlmsg_len, NLMSG_HDRLEN));
  if (cabecera.nlmsg_type == NLMSG_ERROR) {
    nlmsgerr e;
    if (cuerpo.size() < sizeof e.error) return {};
    std::memcpy(&e.error, cuerpo.data(), sizeof e.error);
    // An error 0 is an acknowledgement, not an answer.
    if (e.error == 0) return {};
    // The kernel sends errno negated: -2 is returned as 2.
    return {RespuestaDueno::error, static_cast<uint32_t>(-e.error)};
  }
  if (cabecera.nlmsg_type != SOCK_DIAG_BY_FAMILY) return {};
  inet_diag_msg m;
  if (cuerpo.size() < sizeof m) return {};
  std::memcpy(&m, cuerpo.data(), sizeof m);
  // An answer counts only if it describes the socket asked about, even when its sequence number
  // matches.
  if (m.idiag_family != AF_INET || !mismos_extremos(m.id, socket)) return {};
  return {RespuestaDueno::uid, m.idiag_uid};
}

DuenoConexiones::~DuenoConexiones() { cerrar(); }

void DuenoConexiones::cerrar() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// `fd` is the accepted end. If it has local port 3128 and peer port 40000, the socket looked up
// has local port 40000 and remote port 3128. Nothing is returned for connections that are not
// IPv4.
std::optional<uint32_t> DuenoConexiones::dueno_del_cliente(int fd) {
  sockaddr_in propia{}, ajena{};
  socklen_t lp = sizeof propia, la = sizeof ajena;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&propia), &lp) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&ajena), &la) != 0 || propia.sin_family != AF_INET ||
      ajena.sin_family != AF_INET)
    return std::nullopt;
  // The client's socket: its local end is our peer.
  ExtremosTcp cliente;
  std::memcpy(cliente.local.data(), &ajena.sin_addr, 4);
  cliente.puerto_local = ntohs(ajena.sin_port);
  std::memcpy(cliente.remoto.data(), &propia.sin_addr, 4);
  cliente.puerto_remoto = ntohs(propia.sin_port);

  if (fd_ < 0) {
    fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ < 0) return std::nullopt;
    // The microseconds field must stay below one million, so the wait must stay under 1000 ms; 200
    // ms gives 200000.
    timeval t{0, ESPERA_RESPUESTA_MS * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  // Advanced before each request, so an answer left over from the previous one carries another
  // number.
  uint32_t secuencia = ++secuencia_;
  auto pedido = pedido_dueno(cliente, secuencia);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t w;
  do {
    w = sendto(fd_, pedido.data(), pedido.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (w < 0 && errno == EINTR);
  if (w != static_cast<ssize_t>(pedido.size())) {
    cerrar();
    return std::nullopt;
  }
  alignas(nlmsghdr) uint8_t b[8192];
  while (true) {
    ssize_t n = recv(fd_, b, sizeof b, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Lost or out of step: a fresh socket for the next request.
      cerrar();
      return std::nullopt;
    }
    // Answers to an earlier request that ran out of time are passed over.
    auto r = leer_dueno(std::span<const uint8_t>(b, static_cast<size_t>(n)), cliente, secuencia);
    if (r.tipo == RespuestaDueno::uid) return r.valor;
    // The kernel did answer this request, so the socket is still in step and stays open.
    if (r.tipo == RespuestaDueno::error) return std::nullopt;
  }
}

}  // namespace duvanta
