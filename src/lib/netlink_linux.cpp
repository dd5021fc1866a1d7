#include "lib/netlink_linux.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

namespace duvanta {
namespace {

// Large enough for a dump part of any size the kernel sends at once.
constexpr size_t PARTE = 65536;
// The kernel answers at once: a dump that stalls this long is not coming.
constexpr int ESPERA_PARTE_S = 5;
// Far more than the tables of any desktop hold; beyond it the dump is not read to its end.
constexpr size_t MAXIMO_VOLCADO = size_t{64} << 20;

}  // namespace

VolcadoNetlink::VolcadoNetlink() : s_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
  if (!s_.valido()) return;
  timeval espera{ESPERA_PARTE_S, 0};
  setsockopt(s_.fd(), SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
}

bool VolcadoNetlink::volcar(uint16_t tipo, const void* cuerpo, size_t largo,
                            const std::function<void(const nlmsghdr&)>& f) {
  if (!s_.valido()) return false;
  std::vector<char> pedido(NLMSG_SPACE(largo));
  auto* cabecera = reinterpret_cast<nlmsghdr*>(pedido.data());
  cabecera->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(largo));
  cabecera->nlmsg_type = tipo;
  cabecera->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  const uint32_t secuencia = cabecera->nlmsg_seq = ++secuencia_;
  std::memcpy(NLMSG_DATA(cabecera), cuerpo, largo);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t enviado;
  do {
    enviado = sendto(s_.fd(), pedido.data(), cabecera->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel);
  } while (enviado < 0 && errno == EINTR);
  if (enviado != static_cast<ssize_t>(cabecera->nlmsg_len)) return false;

  buffer_.resize(PARTE);
  for (size_t recibido = 0; recibido <= MAXIMO_VOLCADO;) {
    iovec v{buffer_.data(), buffer_.size()};
    msghdr mensaje{};
    mensaje.msg_iov = &v;
    mensaje.msg_iovlen = 1;
    ssize_t n = recvmsg(s_.fd(), &mensaje, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (mensaje.msg_flags & MSG_TRUNC)) return false;
    recibido += static_cast<size_t>(n);
    // Signed, so that a last message padded past the end ends the walk.
    auto resto = static_cast<int>(n);
    for (auto* m = reinterpret_cast<const nlmsghdr*>(buffer_.data()); NLMSG_OK(m, resto); m = NLMSG_NEXT(m, resto)) {
      if (m->nlmsg_seq != secuencia) continue;
      if (m->nlmsg_type == NLMSG_DONE) return true;
      if (m->nlmsg_type == NLMSG_ERROR) return false;
      f(*m);
    }
  }
  return false;
}

void por_atributo(const nlmsghdr& m, size_t cabecera, const std::function<void(const rtattr&)>& f) {
  if (m.nlmsg_len < NLMSG_LENGTH(cabecera)) return;
  auto largo = static_cast<int>(NLMSG_PAYLOAD(&m, cabecera));
  const auto* a = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(&m)) + NLMSG_ALIGN(cabecera));
  for (; RTA_OK(a, largo); a = RTA_NEXT(a, largo)) f(*a);
}

}  // namespace duvanta
