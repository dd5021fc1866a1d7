// The source rules of the browser's adapter: what the worker asks of ip(8) for each state the
// kernel can be found in.
#include "tarjetas/origen_linux.hpp"
#include "tarjetas/revision_linux.hpp"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace duvanta {
namespace {

using Ordenes = std::vector<OrdenIp>;

constexpr int SEGUNDA = 3;
const EnlaceKernel PRINCIPAL_ARRIBA{2, "principal", IFF_UP, 0, "", ""};
const EnlaceKernel SEGUNDA_ARRIBA{SEGUNDA, "segunda", IFF_UP, 0, "", ""};
const EnlaceKernel SEGUNDA_ABAJO{SEGUNDA, "segunda", 0, 0, "", ""};

const RutaTabla INALCANZABLE{TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNREACHABLE, 4294967295u, 0, ""};
RutaTabla red(std::string destino) { return {TABLA_ORIGEN, std::move(destino), 24, RTN_UNICAST, 0, SEGUNDA, ""}; }
RutaTabla por_defecto(std::string puerta) { return {TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNICAST, 0, SEGUNDA, std::move(puerta)}; }
ReglaKernel regla(std::string ip) { return {PRIORIDAD_ORIGEN, TABLA_ORIGEN, std::move(ip), 32}; }

// The kernel of a computer whose second adapter has `ip`/24 behind `puerta`.
HechosKernel con_segunda(EnlaceKernel segunda, std::string ip, std::string puerta) {
  HechosKernel h;
  h.enlaces = {PRINCIPAL_ARRIBA, std::move(segunda)};
  h.direcciones = {{2, "10.1.0.2", 24}, {SEGUNDA, std::move(ip), 24}};
  h.rutas = {{2, "10.1.0.1", 5}, {SEGUNDA, std::move(puerta), 9000}};
  // Rules and tables of others are never ours to touch.
  h.reglas = {{0, 255, "", 0}, {100, 100, "10.2.0.2", 32}, {32766, 254, "", 0}};
  h.otras_tablas = {{100, "0.0.0.0", 0, RTN_UNICAST, 0, 2, "10.1.0.1"}};
  return h;
}
HechosKernel con_nuestras(HechosKernel h, std::vector<RutaTabla> rutas, std::vector<ReglaKernel> reglas) {
  h.otras_tablas.insert(h.otras_tablas.end(), rutas.begin(), rutas.end());
  h.reglas.insert(h.reglas.end(), reglas.begin(), reglas.end());
  return h;
}

const OrdenIp PONER_INALCANZABLE{"route", "replace", "unreachable", "default", "metric", "4294967295", "table", "9000"};
OrdenIp poner_red(std::string red, std::string ip) {
  return {"route", "replace", red + "/24", "dev", "segunda", "scope", "link", "src", ip, "table", "9000"};
}
OrdenIp poner_defecto(std::string puerta) {
  return {"route", "replace", "default", "via", puerta, "dev", "segunda", "table", "9000"};
}
OrdenIp regla_orden(const char* verbo, std::string ip) {
  return {"rule", verbo, "priority", "9000", "from", ip + "/32", "table", "9000"};
}
OrdenIp quitar(const char* tipo, std::string destino, std::string metrica) {
  return {"route", "del", tipo, destino, "metric", metrica, "table", "9000"};
}

OrdenIp quitar_de_principal(std::string puerta) {
  return {"route", "del", "default", "via", puerta, "dev", "segunda", "metric", "9000"};
}
// The second adapter's default route only in the source table, as a session leaves it.
HechosKernel sin_ruta_principal(HechosKernel h) {
  std::erase_if(h.rutas, [](const RutaKernel& r) { return r.indice == SEGUNDA; });
  return h;
}

TEST(ReglasDeOrigen, LlevanElKernelAlEstadoDeLaTarjeta) {
  // As a DHCP client or network service leaves it while a session runs: the main table's
  // default route of the second adapter is back beside ours.
  const auto puestas = con_nuestras(con_segunda(SEGUNDA_ARRIBA, "10.2.0.2", "10.2.0.1"),
                                    {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")});
  const Ordenes quitar_todo = {regla_orden("del", "10.2.0.2"), quitar("unreachable", "0.0.0.0/0", "4294967295"),
                               quitar("unicast", "10.2.0.0/24", "0"), quitar("unicast", "0.0.0.0/0", "0")};
  struct Caso {
    const char* nombre;
    HechosKernel hechos;
    bool activa;
    Ordenes esperadas;
  } casos[] = {
      // The way out goes to the source table first; then the main table gives it none.
      {"switched on, nothing set yet", con_segunda(SEGUNDA_ARRIBA, "10.2.0.2", "10.2.0.1"), true,
       {PONER_INALCANZABLE, poner_red("10.2.0.0", "10.2.0.2"), poner_defecto("10.2.0.1"), regla_orden("add", "10.2.0.2"),
        quitar_de_principal("10.2.0.1")}},
      {"all in place", sin_ruta_principal(puestas), true, {}},
      {"the main table's default route back", puestas, true, {quitar_de_principal("10.2.0.1")}},
      // A new lease: the new network and rule first; the default route is replaced in place,
      // so only the old network goes. The old address's rule stays while no link has it (the
      // lease may give it back).
      {"new address and gateway",
       con_nuestras(con_segunda(SEGUNDA_ARRIBA, "10.2.7.7", "10.2.7.1"),
                    {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")}),
       true,
       {poner_red("10.2.7.0", "10.2.7.7"), poner_defecto("10.2.7.1"), regla_orden("add", "10.2.7.7"),
        quitar("unicast", "10.2.0.0/24", "0"), quitar_de_principal("10.2.7.1")}},
      // Another link has the old address now: its rule would send that link's packets out by
      // the second adapter, so it goes.
      {"the old address now another link's",
       [] {
         auto h = con_nuestras(con_segunda(SEGUNDA_ARRIBA, "10.2.7.7", "10.2.7.1"),
                               {INALCANZABLE, red("10.2.7.0"), por_defecto("10.2.7.1")}, {regla("10.2.7.7"), regla("10.1.0.2")});
         return sin_ruta_principal(h);
       }(),
       true, {regla_orden("del", "10.1.0.2")}},
      // No gateway yet: the rule already holds, and the table drops what it cannot route.
      {"up without a gateway",
       [] {
         auto h = con_segunda(SEGUNDA_ARRIBA, "10.2.0.2", "10.2.0.1");
         h.rutas.pop_back();
         return h;
       }(),
       true, {PONER_INALCANZABLE, poner_red("10.2.0.0", "10.2.0.2"), regla_orden("add", "10.2.0.2")}},
      {"switched off", puestas, false, quitar_todo},
      // Found off by "ajustar" (as at start after a crash): nothing stale stays.
      {"found down", con_nuestras(con_segunda(SEGUNDA_ABAJO, "10.2.0.2", "10.2.0.1"),
                                  {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")}),
       true, quitar_todo},
      {"off and clean", con_segunda(SEGUNDA_ABAJO, "10.2.0.2", "10.2.0.1"), false, {}},
      {"adapter gone", con_nuestras(HechosKernel{}, {INALCANZABLE}, {regla("10.2.0.2")}), true,
       {regla_orden("del", "10.2.0.2"), quitar("unreachable", "0.0.0.0/0", "4294967295")}},
  };
  for (const auto& c : casos) EXPECT_EQ(ordenes_origen(c.hechos, "segunda", c.activa), c.esperadas) << c.nombre;
}

// What a session depends on, read back from the kernel: each thing missing named, for the
// browser's role and for the main adapter's.
TEST(RevisionDeSalida, NombraLoQueFalta) {
  const auto base = con_segunda(SEGUNDA_ARRIBA, "10.2.0.2", "10.2.0.1");
  const auto completa = sin_ruta_principal(
      con_nuestras(base, {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")}));
  auto dos = completa;
  dos.direcciones.push_back({SEGUNDA, "10.2.0.9", 24});
  // A reconnection brought the profile's values back: the main adapter's metric, and the
  // second adapter's default route in the main table.
  auto deshecha = completa;
  deshecha.rutas = {{2, "10.1.0.1", 100}, {SEGUNDA, "10.2.0.1", 101}};
  auto otra_puerta = sin_ruta_principal(
      con_nuestras(base, {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.254")}, {regla("10.2.0.2")}));
  auto sin_puerta = sin_ruta_principal(con_nuestras(base, {INALCANZABLE, red("10.2.0.0")}, {regla("10.2.0.2")}));
  auto sin_direccion = completa;
  sin_direccion.direcciones.pop_back();
  using Lista = std::vector<std::string>;
  struct Caso {
    const char* nombre;
    HechosKernel hechos;
    Lista navegador, principal;
  };
  const Caso casos[] = {
      {"all in place", completa, {}, {}},
      // Only another's rule for the same address (priority 100, table 100), and no table.
      {"nothing of ours", base,
       {"sobra la ruta por defecto de «segunda» en la tabla principal", "falta la regla de origen de 10.2.0.2",
        "falta la ruta de la red 10.2.0.0/24 en la tabla 9000", "falta la ruta por defecto por 10.2.0.1 en la tabla 9000",
        "falta la ruta final inalcanzable en la tabla 9000"},
       {}},
      {"another address without its rule", dos, {"falta la regla de origen de 10.2.0.9"}, {}},
      {"undone by a reconnection", deshecha, {"sobra la ruta por defecto de «segunda» en la tabla principal"},
       {"falta la prioridad 5 de «principal»"}},
      // Its gateway as the source table has it is its gateway.
      {"the table by another gateway", otra_puerta, {}, {}},
      {"no gateway", sin_puerta, {"falta la puerta de enlace de «segunda»"}, {}},
      {"no address", sin_direccion, {"falta la dirección IPv4 de «segunda»"}, {}},
      {"link down", con_segunda(SEGUNDA_ABAJO, "10.2.0.2", "10.2.0.1"), {"falta el enlace de «segunda»"}, {}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(faltas_de_papel(c.hechos, "segunda", PapelNm::navegador), c.navegador) << c.nombre;
    EXPECT_EQ(faltas_de_papel(c.hechos, "principal", PapelNm::principal), c.principal) << c.nombre;
    EXPECT_EQ(faltas_de_papel(c.hechos, "segunda", PapelNm::otra), Lista{}) << c.nombre;
  }
  // What the program sets itself, without what the network gives.
  EXPECT_EQ(faltas_de_ajustes(sin_puerta, "segunda", PapelNm::navegador), Lista{});
  EXPECT_EQ(faltas_de_ajustes(sin_direccion, "segunda", PapelNm::navegador), Lista{});
  // The gateway shown for the adapter: the main table's while there, else the source table's.
  EXPECT_EQ(puerta_de_enlace(con_nuestras(base, {por_defecto("10.2.0.254")}, {}), SEGUNDA), "10.2.0.1");
  EXPECT_EQ(puerta_de_enlace(otra_puerta, SEGUNDA), "10.2.0.254");
  EXPECT_EQ(puerta_de_enlace(sin_puerta, SEGUNDA), "");
}

}  // namespace
}  // namespace duvanta
