/*
 * Feeds hand-written resolv.conf text, addresses, routes and link flags to the functions that
 * build the Linux adapter list, and compares what they return. HechosKernel stands for what the
 * kernel reports, with addresses and routes tied to a link by its index. The last test turns a
 * finished Tarjeta into JSON and holds its exact text, since the page reads those keys and state
 * words.
 */
#include "tarjetas/inventario_linux.hpp"

#include <gtest/gtest.h>
#include <linux/if.h>

#include "lib/tarjeta.hpp"

namespace duvanta {
namespace {

using Lista = std::vector<std::string>;

TEST(InventarioLinux, ServidoresDeResolvConf) {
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

// `arriba` is what can carry a session now. A device NetworkManager holds disconnected keeps
// its link up with carrier (to watch it): that is not `arriba`, nor is one NetworkManager is still
// activating or taking down while the kernel has its address and route.
TEST(InventarioLinux, ElEstadoEsLoQueElEnlacePuedeLlevar) {
  constexpr unsigned ARRIBA = IFF_UP | IFF_LOWER_UP;
  const EnlaceKernel encendido{7, "wlan0", ARRIBA, IF_OPER_UP, "", "usb"};
  HechosKernel completo;
  completo.direcciones = {{7, "10.2.0.2", 24}};
  completo.rutas = {{7, "10.2.0.1", 600}};
  // Both are copied before anything is cleared, so each one lacks a single fact.
  HechosKernel sin_puerta = completo, sin_direccion = completo;
  sin_puerta.rutas.clear();
  sin_direccion.direcciones.clear();
  struct Caso {
    const char* nombre;
    EnlaceKernel enlace;
    HechosKernel hechos;
    // Empty means no word from NetworkManager, and then the kernel's facts decide alone. Otherwise
    // it is NetworkManager's device state number, and here only 100 goes with `arriba`.
    std::optional<uint32_t> nm;
    EstadoTarjeta estado;
  };
  using enum EstadoTarjeta;
  // The last two rows keep a complete address and route, so leftovers in the kernel cannot make a
  // link without carrier count as connected. Without IFF_UP the state is `apagada`, not
  // `desconectada`.
  const Caso casos[] = {
      {"carrier, address and gateway", encendido, completo, std::nullopt, arriba},
      {"no operational state, carrier", {7, "wlan0", ARRIBA, IF_OPER_UNKNOWN, "", "usb"}, completo, std::nullopt, arriba},
      {"activated by NetworkManager", encendido, completo, 100u, arriba},
      {"held disconnected by NetworkManager", encendido, sin_direccion, 30u, desconectada},
      {"NetworkManager still activating (ip-config)", encendido, completo, 70u, desconectada},
      {"NetworkManager deactivating", encendido, completo, 110u, desconectada},
      {"no gateway", encendido, sin_puerta, std::nullopt, desconectada},
      {"no address", encendido, sin_direccion, std::nullopt, desconectada},
      {"no carrier", {7, "wlan0", IFF_UP, IF_OPER_DOWN, "", "usb"}, completo, std::nullopt, desconectada},
      {"switched off", {7, "wlan0", 0, IF_OPER_DOWN, "", "usb"}, completo, 20u, apagada},
  };
  for (const auto& c : casos) EXPECT_EQ(estado_de_enlace(c.enlace, c.hechos, c.nm), c.estado) << c.nombre;
}

// The link's index stays on this side.
TEST(InventarioLinux, TarjetaEnJsonEnElOrdenDeSusCampos) {
  // The ordered JSON type keeps insertion order, which the fixed text below depends on; the plain
  // one would sort the keys by name.
  nlohmann::ordered_json j = Tarjeta{"eth0", "Intel", "10.0.0.2", "10.0.0.1", {"10.0.0.1"}, 100, true, EstadoTarjeta::arriba, 7};
  EXPECT_EQ(j.dump(),
            R"({"nombre":"eth0","descripcion":"Intel","ip":"10.0.0.2","puerta":"10.0.0.1","dns":["10.0.0.1"],)"
            R"("metrica":100,"principal":true,"estado":"Up"})");
  // The page knows each state by the system's word.
  const std::pair<EstadoTarjeta, const char*> palabras[] = {{EstadoTarjeta::arriba, "Up"},
                                                             {EstadoTarjeta::desconectada, "Disconnected"},
                                                             {EstadoTarjeta::apagada, "Disabled"},
                                                             {EstadoTarjeta::ausente, "Not Present"}};
  for (const auto& [estado, palabra] : palabras)
    EXPECT_EQ(nlohmann::ordered_json(Tarjeta{.estado = estado})["estado"], palabra) << palabra;
}

}  // namespace
}  // namespace duvanta
