#pragma once
// Dumps of the kernel's network state over rtnetlink: links, addresses, routes, rules.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lib/posix.hpp"

namespace duvanta {

// One NETLINK_ROUTE socket, for dump requests asked one after another.
class VolcadoNetlink {
 public:
  // Opens the socket; `valido` tells whether it could.
  VolcadoNetlink();
  bool valido() const { return s_.valido(); }

  // Asks for a dump of `tipo` (RTM_GETLINK, RTM_GETADDR...) with `cuerpo` as the request's
  // body, and hands every message of the answer to `f`. False when the request could not be
  // sent, the kernel answered with an error, or the answer was cut short, came too slowly
  // or grew past what any real table holds.
  bool volcar(uint16_t tipo, const void* cuerpo, size_t largo, const std::function<void(const nlmsghdr&)>& f);
  template <class Cuerpo>
  bool volcar(uint16_t tipo, const Cuerpo& cuerpo, const std::function<void(const nlmsghdr&)>& f) {
    return volcar(tipo, &cuerpo, sizeof cuerpo, f);
  }

 private:
  Descriptor s_;
  uint32_t secuencia_ = 0;
  std::vector<char> buffer_;
};

// Hands `f` each attribute of message `m`, whose fixed header (ifinfomsg, ifaddrmsg, rtmsg,
// fib_rule_hdr...) is `cabecera` bytes long. Attributes that do not fit are not read.
void por_atributo(const nlmsghdr& m, size_t cabecera, const std::function<void(const rtattr&)>& f);

}  // namespace duvanta
