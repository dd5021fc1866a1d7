// Name servers from systemd-resolved and NetworkManager, asked over a private bus where
// stand-ins own their names and answer the calls the readers make.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "fakes/bus_privado.hpp"
#include "fakes/omitir.hpp"
#include "tarjetas/inventario_linux.hpp"

namespace duvanta {
namespace {

using prueba::BusPrivado;
using prueba::ServicioBus;
using Lista = std::vector<std::string>;

std::unique_ptr<ServicioBus> resolved(const BusPrivado& bus) {
  return prueba::resolved_falso(
      bus.direccion, {{0, "9.9.9.9"}, {2, "10.1.0.1"}, {2, "fe80::1"}, {3, "10.2.0.1"}, {3, "10.2.0.53"}});
}

// eth0 managed with two servers, eth1 unmanaged, eth2 managed without an IPv4 configuration
// and held disconnected; any other name is unknown to it.
std::unique_ptr<ServicioBus> network_manager(const BusPrivado& bus) {
  return prueba::network_manager_falso(bus.direccion, {{"eth0", {true, Lista{"10.1.0.1", "1.1.1.1"}}},
                                                       {"eth1", {false, Lista{"10.1.0.9"}}},
                                                       {"eth2", {true, std::nullopt, 30}}});
}

// A process that owns resolved's name and never answers.
struct ResolvedMudo {
  explicit ResolvedMudo(const BusPrivado& bus) {
    c = dbus_connection_open_private(bus.direccion.c_str(), nullptr);
    if (!c || !dbus_bus_register(c, nullptr) ||
        dbus_bus_request_name(c, "org.freedesktop.resolve1", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
      throw std::runtime_error("cannot own resolved's name");
  }
  ~ResolvedMudo() {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
  DBusConnection* c;
};

TEST(DnsDeServicios, CadaServicioQueCorreDaSusServidores) {
  if (!BusPrivado::disponible()) OMITIR("needs dbus-daemon (scripts/dependencias.sh installs it)");
  const std::vector<EnlaceKernel> enlaces = {{2, "eth0"}, {3, "eth1"}, {4, "eth2"}, {5, "usb0"}};
  const std::map<int, Lista> de_resolved = {{0, {"9.9.9.9"}}, {2, {"10.1.0.1"}}, {3, {"10.2.0.1", "10.2.0.53"}}};
  struct Caso {
    const char* nombre;
    bool con_resolved, con_nm, resolved_mudo;
    bool resolved;
    std::map<int, Lista> por_indice;
    std::map<std::string, Lista> por_nombre;
  };
  const std::map<std::string, uint32_t> estados = {{"eth0", 100}, {"eth2", 30}};
  const Caso casos[] = {
      {"neither", false, false, false, false, {}, {}},
      // IPv6 servers are left out.
      {"resolved", true, false, false, true, de_resolved, {}},
      // Only managed devices; one without IPv4 configuration has an empty list.
      {"network manager", false, true, false, false, {}, {{"eth0", {"10.1.0.1", "1.1.1.1"}}, {"eth2", {}}}},
      // resolved's lists are complete: NetworkManager is asked only for its devices' states.
      {"both", true, true, false, true, de_resolved, {}},
      // A resolved that never answers does not hide NetworkManager.
      {"resolved stuck", false, true, true, false, {}, {{"eth0", {"10.1.0.1", "1.1.1.1"}}, {"eth2", {}}}},
  };
  for (const auto& caso : casos) {
    BusPrivado bus;
    auto r = caso.con_resolved ? resolved(bus) : nullptr;
    auto nm = caso.con_nm ? network_manager(bus) : nullptr;
    std::optional<ResolvedMudo> mudo;
    if (caso.resolved_mudo) mudo.emplace(bus);

    const DnsDeServicios dns = dns_de_servicios(bus.direccion, enlaces);
    EXPECT_EQ(dns.resolved, caso.resolved) << caso.nombre;
    EXPECT_EQ(dns.por_indice, caso.por_indice) << caso.nombre;
    EXPECT_EQ(dns.por_nombre, caso.por_nombre) << caso.nombre;
    const std::map<std::string, uint32_t> ninguno;
    EXPECT_EQ(dns.estado_nm, nm ? estados : ninguno) << caso.nombre;
    if (nm && caso.resolved)
      for (const auto& llamada : nm->llamadas()) EXPECT_EQ(llamada.find("Nameservers"), std::string::npos) << llamada;
  }
}

TEST(DnsDeServicios, SinBusNoHayServidores) {
  const DnsDeServicios dns = dns_de_servicios("unix:path=/nonexistent/bus", {{2, "eth0"}});
  EXPECT_FALSE(dns.resolved);
  EXPECT_TRUE(dns.por_indice.empty());
  EXPECT_TRUE(dns.por_nombre.empty());
}

}  // namespace
}  // namespace duvanta
