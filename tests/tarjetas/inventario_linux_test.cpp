/*
 * Checks the parts of the Linux inventory that work on plain data: reading name servers from text,
 * sharing them out among links, and writing an adapter as JSON.
 */
#include "tarjetas/inventario_linux.hpp"

#include <gtest/gtest.h>

#include "lib/tarjeta.hpp"

namespace duvanta {
namespace {

using Lista = std::vector<std::string>;

TEST(InventarioLinux, ServidoresDeResolvConf) {
  // The keyword must match whole, spaces or tabs may surround it, and a last line without a
  // newline still counts. IPv6 and out-of-range addresses are dropped.
  const std::pair<std::string, Lista> casos[] = {
      {"nameserver 10.0.0.1\nnameserver 10.0.0.2\n", {"10.0.0.1", "10.0.0.2"}},
      {"# nameserver 9.9.9.9\n  nameserver\t1.1.1.1 # comment\r\nnameserverx 2.2.2.2\n", {"1.1.1.1"}},
      {"nameserver fe80::1\nnameserver 300.1.1.1\nsearch lan\nnameserver 8.8.8.8", {"8.8.8.8"}},
      {"", {}},
  };
  for (const auto& [texto, esperados] : casos) EXPECT_EQ(servidores_resolv_conf(texto), esperados) << texto;
}

TEST(InventarioLinux, CadaServidorGlobalVaALaTarjetaQueLoAlcanza) {
  // Link 2 on 192.168.1.0/24 with a gateway, link 3 on 10.0.0.0/8 with one, link 4 without.
  HechosKernel h;
  h.direcciones = {{2, "192.168.1.20", 24}, {3, "10.4.0.2", 8}, {4, "172.16.0.2", 16}};
  h.rutas = {{2, "192.168.1.1", 100}, {3, "10.0.0.1", 600}};
  const Lista globales = {"192.168.1.1", "127.0.0.53", "10.0.0.1", "9.9.9.9", "172.16.0.1"};
  EXPECT_EQ(dns_globales_de(globales, h, 2), (Lista{"192.168.1.1", "9.9.9.9"}));
  EXPECT_EQ(dns_globales_de(globales, h, 3), (Lista{"10.0.0.1", "9.9.9.9"}));
  EXPECT_EQ(dns_globales_de(globales, h, 4), (Lista{"172.16.0.1"}));
}

// The link's index stays on this side.
TEST(InventarioLinux, TarjetaEnJsonEnElOrdenDeSusCampos) {
  nlohmann::ordered_json j = Tarjeta{"eth0", "Intel", "10.0.0.2", "10.0.0.1", {"10.0.0.1"}, 100, true, "Up", 7};
  EXPECT_EQ(j.dump(),
            R"({"nombre":"eth0","descripcion":"Intel","ip":"10.0.0.2","puerta":"10.0.0.1","dns":["10.0.0.1"],)"
            R"("metrica":100,"principal":true,"estado":"Up"})");
}

}  // namespace
}  // namespace duvanta
