#include <arpa/inet.h>
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <random>

#include "lib/posix.hpp"
#include "proxy/dns.hpp"
#include "proxy/salida.hpp"
#include "proxy/salida_linux.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {

uint16_t id_aleatorio() {
  uint16_t id;
  if (getrandom(&id, sizeof id, 0) == sizeof id) return id;
  std::random_device azar;
  return static_cast<uint16_t>(azar());
}

namespace {

// Index of the link holding `ip`, from one netlink dump of the IPv4 addresses. Cheaper than
// getifaddrs (which also dumps every link) and light on the stack: the buffer is on the heap.
std::optional<unsigned> indice_de_direccion(Ipv4 ip) {
  Descriptor s{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
  if (!s.valido()) return std::nullopt;
  struct {
    nlmsghdr cabecera;
    ifaddrmsg cuerpo;
  } pedido{};
  pedido.cabecera.nlmsg_len = sizeof pedido;
  pedido.cabecera.nlmsg_type = RTM_GETADDR;
  pedido.cabecera.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  pedido.cabecera.nlmsg_seq = 1;
  pedido.cuerpo.ifa_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(s.fd(), &pedido, sizeof pedido, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;
  std::vector<char> buffer(32768);
  std::optional<unsigned> hallado;
  while (true) {
    ssize_t n = recv(s.fd(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    size_t resto = static_cast<size_t>(n);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(m, resto); m = NLMSG_NEXT(m, resto)) {
      if (m->nlmsg_type == NLMSG_DONE) return hallado;
      if (m->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (m->nlmsg_type != RTM_NEWADDR || hallado) continue;
      auto* dir = static_cast<ifaddrmsg*>(NLMSG_DATA(m));
      if (dir->ifa_family != AF_INET) continue;
      auto largo = static_cast<unsigned>(IFA_PAYLOAD(m));
      for (auto* a = IFA_RTA(dir); RTA_OK(a, largo); a = RTA_NEXT(a, largo)) {
        if (a->rta_type != IFA_LOCAL || RTA_PAYLOAD(a) != 4) continue;
        if (std::memcmp(RTA_DATA(a), ip.data(), 4) == 0) hallado = dir->ifa_index;
      }
    }
  }
}

// Binds `s` to link `indice` and then to the address itself, port 0. Binding the address
// alone is not enough on Linux: packets follow the destination's route, so they would leave
// through the main adapter.
bool ligar_a(int s, Ipv4 ip, unsigned indice) {
  int valor = static_cast<int>(indice);
  if (setsockopt(s, SOL_SOCKET, SO_BINDTOIFINDEX, &valor, sizeof valor) != 0) {
    char nombre[IF_NAMESIZE];
    if (errno != ENOPROTOOPT || !if_indextoname(indice, nombre) ||
        setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, nombre, static_cast<socklen_t>(strlen(nombre))) != 0)
      return false;
  }
  return ligar_zocalo(s, ip, 0);
}

// The last link found for an address (address in the high half, index in the low one), so
// that name lookups bind without a netlink dump too.
std::atomic<uint64_t> ultimo_enlace{0};

uint64_t clave_de(Ipv4 ip) {
  uint32_t c;
  std::memcpy(&c, ip.data(), 4);
  return uint64_t{c} << 32;
}

}  // namespace

unsigned indice_de_enlace(Ipv4 ip) {
  unsigned indice = indice_de_direccion(ip).value_or(0);
  ultimo_enlace.store(clave_de(ip) | indice);
  return indice;
}

// Binds `s` to the link that owns `ip` (the last one found for it; looked up again when
// binding to it fails) and then to the address. No owning link means no bind at all.
bool ligar_a_tarjeta(int s, Ipv4 ip) {
  uint64_t ultimo = ultimo_enlace.load();
  unsigned conocido = (ultimo & ~uint64_t{0xffffffff}) == clave_de(ip) ? static_cast<unsigned>(ultimo) : 0;
  if (conocido != 0 && ligar_a(s, ip, conocido)) return true;
  unsigned indice = indice_de_enlace(ip);
  // A socket whose device binding failed is still unbound: it can take another one.
  if (indice == 0) {
    errno = EADDRNOTAVAIL;  // as a bind to an address no link holds
    return false;
  }
  return indice != conocido && ligar_a(s, ip, indice);
}

std::optional<std::string> enlace_de_direccion(Ipv4 ip) {
  auto indice = indice_de_direccion(ip);
  char nombre[IF_NAMESIZE];
  if (!indice || !if_indextoname(*indice, nombre)) return std::nullopt;
  return std::string(nombre);
}

std::expected<int, ErrorSalida> empezar_conexion(Ipv4 origen, unsigned indice, Ipv4 destino, uint16_t puerto,
                                                 bool& en_curso) {
  // Without its link the socket would leave by the main adapter.
  if (indice == 0) return std::unexpected(ErrorSalida::ligado);
  Descriptor s{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (!s.valido()) return std::unexpected(ErrorSalida::ligado);
#ifdef IP_BIND_ADDRESS_NO_PORT
  // The port is picked at connect time, per destination, so busy addresses do not run out.
  int uno = 1;
  setsockopt(s.fd(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &uno, sizeof uno);
#endif
  if (!ligar_a(s.fd(), origen, indice)) return std::unexpected(ErrorSalida::ligado);

  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_addr, destino.data(), 4);
  a.sin_port = htons(puerto);
  en_curso = false;
  if (connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(error_salida(errno));
    en_curso = true;
  }
  return s.soltar();
}

}  // namespace duvanta
