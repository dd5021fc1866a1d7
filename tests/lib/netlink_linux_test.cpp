/*
 * Checks VolcadoNetlink against the running kernel. A request body goes to volcar, which hands
 * each answer message to a callback, and por_atributo then walks the attributes of that message.
 * Loopback serves as the known answer.
 */
#include "lib/netlink_linux.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>
#include <string>
#include <vector>

namespace duvanta {
namespace {

// Read-only dumps of this machine's own namespace: its loopback link and address.
TEST(VolcadoNetlink, EnlacesYDireccionesPorUnMismoZocalo) {
  VolcadoNetlink netlink;
  ASSERT_TRUE(netlink.valido());
  const int lo = static_cast<int>(if_nametoindex("lo"));
  ASSERT_GT(lo, 0);
  // The second pass reuses the socket, so anything the first left unread would show up here.
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    std::vector<std::string> nombres;
    ifinfomsg enlace{};
    enlace.ifi_family = AF_UNSPEC;
    ASSERT_TRUE(netlink.volcar(RTM_GETLINK, enlace, [&](const nlmsghdr& m) {
      // Inside a lambda, ASSERT_EQ leaves only this callback call; the dump goes on, though the
      // test is marked failed.
      ASSERT_EQ(m.nlmsg_type, RTM_NEWLINK);
      const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&m));
      por_atributo(m, sizeof *info, [&](const rtattr& a) {
        if (a.rta_type == IFLA_IFNAME && info->ifi_index == lo)
          nombres.emplace_back(static_cast<const char*>(RTA_DATA(&a)));
      });
    }));
    EXPECT_EQ(nombres, std::vector<std::string>{"lo"}) << vuelta;

    bool propia = false;
    ifaddrmsg direccion{};
    direccion.ifa_family = AF_INET;
    ASSERT_TRUE(netlink.volcar(RTM_GETADDR, direccion, [&](const nlmsghdr& m) {
      const auto* d = static_cast<const ifaddrmsg*>(NLMSG_DATA(&m));
      por_atributo(m, sizeof *d, [&](const rtattr& a) {
        in_addr ip{};
        inet_pton(AF_INET, "127.0.0.1", &ip);
        // The length is checked first so that memcmp never reads past a shorter attribute.
        if (a.rta_type == IFA_LOCAL && RTA_PAYLOAD(&a) == 4 && std::memcmp(RTA_DATA(&a), &ip, 4) == 0)
          propia = static_cast<int>(d->ifa_index) == lo;
      });
    }));
    EXPECT_TRUE(propia) << vuelta;
  }
}

// The kernel's error answer is a failure, and the socket serves the next request after it.
TEST(VolcadoNetlink, UnaPeticionRechazadaFallaYElZocaloSigue) {
  VolcadoNetlink netlink;
  ASSERT_TRUE(netlink.valido());
  int mensajes = 0;
  ifinfomsg cuerpo{};
  // A type past the last one the headers define, so the answer is an error and the callback must
  // not run.
  EXPECT_FALSE(netlink.volcar(RTM_MAX + 1, cuerpo, [&](const nlmsghdr&) { ++mensajes; }));
  EXPECT_EQ(mensajes, 0);
  EXPECT_TRUE(netlink.volcar(RTM_GETLINK, cuerpo, [&](const nlmsghdr&) { ++mensajes; }));
  EXPECT_GT(mensajes, 0);
}

}  // namespace
}  // namespace duvanta
