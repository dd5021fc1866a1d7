#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "proxy/avisos_red.hpp"

namespace duvanta {
namespace {

// Notices come in bursts (an address, then its routes): one refresh after the burst.
constexpr int ESPERA_RAFAGA_MS = 150;

// Reads every notice queued; true when there was one.
bool vaciar(int fd) {
  bool hubo = false;
  char b[8192];
  while (recv(fd, b, sizeof b, MSG_DONTWAIT) > 0 || errno == ENOBUFS) hubo = true;
  return hubo;
}

}  // namespace

struct AvisosRed::Interno {
  int netlink = -1;
  int despertador = -1;
};

AvisosRed::AvisosRed() : interno_(std::make_unique<Interno>()) {
  interno_->despertador = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return;
  sockaddr_nl a{};
  a.nl_family = AF_NETLINK;
  a.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return;
  }
  interno_->netlink = fd;
}

AvisosRed::~AvisosRed() {
  if (interno_->netlink >= 0) close(interno_->netlink);
  if (interno_->despertador >= 0) close(interno_->despertador);
}

bool AvisosRed::esperar(std::chrono::milliseconds tiempo) {
  pollfd p[2] = {{interno_->despertador, POLLIN, 0}, {interno_->netlink, POLLIN, 0}};
  int r = poll(p, 2, static_cast<int>(tiempo.count()));
  if (r <= 0 || p[0].revents) return false;
  // The rest of the burst, unless a wake-up comes first.
  poll(p, 1, ESPERA_RAFAGA_MS);
  if (p[0].revents) return false;
  return vaciar(interno_->netlink);
}

void AvisosRed::despertar() {
  uint64_t uno = 1;
  (void)!write(interno_->despertador, &uno, sizeof uno);
}

}  // namespace duvanta
