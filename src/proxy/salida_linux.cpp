#include <arpa/inet.h>
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstring>
#include <random>

#include "lib/netlink_linux.hpp"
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

}  // namespace

// One netlink dump of the IPv4 addresses: cheaper than getifaddrs, which also dumps every link.
unsigned indice_de_enlace(Ipv4 ip) {
  VolcadoNetlink netlink;
  ifaddrmsg pedido{};
  pedido.ifa_family = AF_INET;
  unsigned hallado = 0;
  const bool volcado = netlink.volcar(RTM_GETADDR, pedido, [&](const nlmsghdr& m) {
    if (m.nlmsg_type != RTM_NEWADDR || hallado != 0) return;
    const auto* dir = static_cast<const ifaddrmsg*>(NLMSG_DATA(&m));
    if (dir->ifa_family != AF_INET) return;
    por_atributo(m, sizeof *dir, [&](const rtattr& a) {
      if (a.rta_type == IFA_LOCAL && RTA_PAYLOAD(&a) == 4 && std::memcmp(RTA_DATA(&a), ip.data(), 4) == 0)
        hallado = dir->ifa_index;
    });
  });
  return volcado ? hallado : 0;
}

// Binds `s` to link `enlace` (looked up now when 0 or gone, and again when binding to it
// fails) and then to the address. No owning link means no bind at all.
bool ligar_a_tarjeta(int s, Ipv4 ip, unsigned enlace) {
  // SO_BINDTOIFINDEX takes the index of a link that is gone; sends fail only later.
  char nombre[IF_NAMESIZE];
  if (enlace != 0 && !if_indextoname(enlace, nombre)) enlace = 0;
  if (enlace != 0 && ligar_a(s, ip, enlace)) return true;
  unsigned indice = indice_de_enlace(ip);
  // A socket whose device binding failed is still unbound: it can take another one.
  if (indice == 0) {
    errno = EADDRNOTAVAIL;  // as a bind to an address no link holds
    return false;
  }
  return indice != enlace && ligar_a(s, ip, indice);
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
