// Name servers from systemd-resolved and NetworkManager, asked over a private bus where
// stand-ins own their names and answer the calls the readers make.
#include <arpa/inet.h>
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
using prueba::ValorBus;
using Lista = std::vector<std::string>;

std::vector<uint8_t> bytes_de(int familia, const char* texto) {
  std::vector<uint8_t> b(familia == AF_INET ? 4 : 16);
  inet_pton(familia, texto, b.data());
  return b;
}

// The address as NetworkManager sends it: a number whose bytes are in network order.
uint32_t numero_nm(const char* texto) {
  uint32_t n = 0;
  inet_pton(AF_INET, texto, &n);
  return n;
}

std::unique_ptr<ServicioBus> resolved(const BusPrivado& bus) {
  const ServicioBus::Clave dns{"/org/freedesktop/resolve1", "org.freedesktop.resolve1.Manager", "DNS"};
  return std::make_unique<ServicioBus>(
      bus.direccion, "org.freedesktop.resolve1",
      std::map<ServicioBus::Clave, ValorBus>{
          {dns, ValorBus::servidores({{0, AF_INET, bytes_de(AF_INET, "9.9.9.9")},
                                      {2, AF_INET, bytes_de(AF_INET, "10.1.0.1")},
                                      {2, AF_INET6, bytes_de(AF_INET6, "fe80::1")},
                                      {3, AF_INET, bytes_de(AF_INET, "10.2.0.1")},
                                      {3, AF_INET, bytes_de(AF_INET, "10.2.0.53")}})}});
}

// eth0 managed with two servers, eth1 unmanaged, eth2 managed without an IPv4 configuration;
// any other name is unknown to it.
std::unique_ptr<ServicioBus> network_manager(const BusPrivado& bus) {
  const std::string nm = "org.freedesktop.NetworkManager", dev = nm + ".Device";
  const std::string d = "/org/freedesktop/NetworkManager/Devices/";
  const std::map<std::string, std::string> dispositivos = {{"eth0", d + "2"}, {"eth1", d + "3"}, {"eth2", d + "4"}};
  auto por_nombre = [dispositivos](DBusMessage* m) -> DBusMessage* {
    const char* nombre = nullptr;
    if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &nombre, DBUS_TYPE_INVALID)) return nullptr;
    auto it = dispositivos.find(nombre);
    if (it == dispositivos.end())
      return dbus_message_new_error(m, "org.freedesktop.NetworkManager.UnknownDevice", "No device found");
    DBusMessage* r = dbus_message_new_method_return(m);
    const char* ruta = it->second.c_str();
    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &ruta, DBUS_TYPE_INVALID);
    return r;
  };
  const std::string ip4 = "/org/freedesktop/NetworkManager/IP4Config/7";
  return std::make_unique<ServicioBus>(
      bus.direccion, nm,
      std::map<ServicioBus::Clave, ValorBus>{
          {{d + "2", dev, "Managed"}, ValorBus::booleano(true)},
          {{d + "2", dev, "Ip4Config"}, ValorBus::objeto(ip4)},
          {{ip4, nm + ".IP4Config", "Nameservers"}, ValorBus::numeros({numero_nm("10.1.0.1"), numero_nm("1.1.1.1")})},
          {{d + "3", dev, "Managed"}, ValorBus::booleano(false)},
          {{d + "3", dev, "Ip4Config"}, ValorBus::objeto(ip4)},
          {{d + "4", dev, "Managed"}, ValorBus::booleano(true)},
          {{d + "4", dev, "Ip4Config"}, ValorBus::objeto("/")},
      },
      std::map<ServicioBus::Clave, ServicioBus::Metodo>{
          {{"/org/freedesktop/NetworkManager", nm, "GetDeviceByIpIface"}, por_nombre}});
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
  const Caso casos[] = {
      {"neither", false, false, false, false, {}, {}},
      // IPv6 servers are left out.
      {"resolved", true, false, false, true, de_resolved, {}},
      // Only managed devices; one without IPv4 configuration has an empty list.
      {"network manager", false, true, false, false, {}, {{"eth0", {"10.1.0.1", "1.1.1.1"}}, {"eth2", {}}}},
      // resolved's lists are complete: NetworkManager is not asked.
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
    if (nm && caso.resolved) EXPECT_TRUE(nm->llamadas().empty()) << caso.nombre;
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
