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

constexpr uint8_t NUESTRO = PROTOCOLO_ORIGEN;
const RutaTabla INALCANZABLE{TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNREACHABLE, 4294967295u, 0, "", NUESTRO};
RutaTabla red(std::string destino, uint8_t protocolo = NUESTRO) {
  return {TABLA_ORIGEN, std::move(destino), 24, RTN_UNICAST, 0, SEGUNDA, "", protocolo};
}
RutaTabla por_defecto(std::string puerta, uint8_t protocolo = NUESTRO) {
  return {TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNICAST, 0, SEGUNDA, std::move(puerta), protocolo};
}
ReglaKernel regla(std::string ip, uint8_t protocolo = NUESTRO) {
  return {PRIORIDAD_ORIGEN, TABLA_ORIGEN, std::move(ip), 32, protocolo};
}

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

const OrdenIp PONER_INALCANZABLE{"route", "prepend", "unreachable", "default", "metric", "4294967295",
                                 "proto",  "77",      "table",       "9000"};
OrdenIp poner_red(std::string red, std::string ip) {
  return {"route", "prepend", red + "/24", "dev", "segunda", "scope", "link", "src", ip, "proto", "77", "table", "9000"};
}
OrdenIp poner_defecto(std::string puerta) {
  return {"route", "prepend", "default", "via", puerta, "dev", "segunda", "proto", "77", "table", "9000"};
}
OrdenIp regla_orden(const char* verbo, std::string ip) {
  return {"rule", verbo, "priority", "9000", "from", ip + "/32", "table", "9000", "protocol", "77"};
}
const OrdenIp QUITAR_INALCANZABLE{"route", "del", "unreachable", "0.0.0.0/0", "metric", "4294967295",
                                  "proto", "77",  "table",       "9000"};
OrdenIp quitar_red(std::string red) {
  return {"route", "del", "unicast", red + "/24", "dev", "segunda", "metric", "0", "proto", "77", "table", "9000"};
}
OrdenIp quitar_defecto(std::string puerta) {
  return {"route", "del", "unicast", "0.0.0.0/0", "via", puerta, "dev", "segunda", "metric", "0",
          "proto", "77",  "table",   "9000"};
}

OrdenIp quitar_de_principal(std::string puerta) {
  return {"route", "del", "default", "via", puerta, "dev", "segunda", "metric", "9000"};
}
// The second adapter's default route only in the source table, as a session leaves it.
HechosKernel sin_ruta_principal(HechosKernel h) {
  std::erase_if(h.rutas, [](const RutaKernel& r) { return r.indice == SEGUNDA; });
  return h;
}

struct CasoOrdenes {
  const char* nombre;
  HechosKernel hechos;
  bool activa;
  Ordenes esperadas;
};
template <size_t N>
void comprobar(const CasoOrdenes (&casos)[N]) {
  for (const auto& c : casos) EXPECT_EQ(ordenes_origen(c.hechos, "segunda", c.activa), c.esperadas) << c.nombre;
}

TEST(ReglasDeOrigen, LlevanElKernelAlEstadoDeLaTarjeta) {
  // As a DHCP client or network service leaves it while a session runs: the main table's
  // default route of the second adapter is back beside ours.
  const auto puestas = con_nuestras(con_segunda(SEGUNDA_ARRIBA, "10.2.0.2", "10.2.0.1"),
                                    {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")});
  const Ordenes quitar_todo = {regla_orden("del", "10.2.0.2"), QUITAR_INALCANZABLE, quitar_red("10.2.0.0"),
                               quitar_defecto("10.2.0.1")};
  const CasoOrdenes casos[] = {
      // The way out goes to the source table first; then the main table gives it none.
      {"switched on, nothing set yet", con_segunda(SEGUNDA_ARRIBA, "10.2.0.2", "10.2.0.1"), true,
       {PONER_INALCANZABLE, poner_red("10.2.0.0", "10.2.0.2"), poner_defecto("10.2.0.1"), regla_orden("add", "10.2.0.2"),
        quitar_de_principal("10.2.0.1")}},
      {"all in place", sin_ruta_principal(puestas), true, {}},
      {"the main table's default route back", puestas, true, {quitar_de_principal("10.2.0.1")}},
      // A new lease: the new network, default route and rule first, then the old routes go.
      // The old address's rule stays while no link has it (the lease may give it back).
      {"new address and gateway",
       con_nuestras(con_segunda(SEGUNDA_ARRIBA, "10.2.7.7", "10.2.7.1"),
                    {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")}),
       true,
       {poner_red("10.2.7.0", "10.2.7.7"), poner_defecto("10.2.7.1"), regla_orden("add", "10.2.7.7"),
        quitar_red("10.2.0.0"), quitar_defecto("10.2.0.1"), quitar_de_principal("10.2.7.1")}},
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
       {regla_orden("del", "10.2.0.2"), QUITAR_INALCANZABLE}},
  };
  comprobar(casos);
}

// Rules and routes in the source table made by others (the administrator, another program):
// of another protocol, also of exactly our shape, or of another priority. Ours go beside them
// and only ours go.
TEST(ReglasDeOrigen, LasAjenasDeLaTablaQuedan) {
  const std::vector<ReglaKernel> reglas_ajenas = {regla("10.2.0.2", RTPROT_STATIC), {8000, TABLA_ORIGEN, "", 0, RTPROT_BOOT},
                                                  {PRIORIDAD_ORIGEN, TABLA_ORIGEN, "10.9.9.9", 32, RTPROT_UNSPEC}};
  const std::vector<RutaTabla> rutas_ajenas = {
      por_defecto("10.2.0.1", RTPROT_STATIC), red("10.2.0.0", RTPROT_BOOT),
      {TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNREACHABLE, 4294967295u, 0, "", RTPROT_STATIC},
      {TABLA_ORIGEN, "192.168.50.0", 24, RTN_UNICAST, 0, 2, "10.1.0.1", RTPROT_BOOT}};
  const auto ajenas = [&](EnlaceKernel segunda) {
    return con_nuestras(con_segunda(std::move(segunda), "10.2.0.2", "10.2.0.1"), rutas_ajenas, reglas_ajenas);
  };
  const auto con_las_nuestras = [](HechosKernel h) {
    return con_nuestras(std::move(h), {INALCANZABLE, red("10.2.0.0"), por_defecto("10.2.0.1")}, {regla("10.2.0.2")});
  };
  const CasoOrdenes casos[] = {
      {"switched on among others'", ajenas(SEGUNDA_ARRIBA), true,
       {PONER_INALCANZABLE, poner_red("10.2.0.0", "10.2.0.2"), poner_defecto("10.2.0.1"), regla_orden("add", "10.2.0.2"),
        quitar_de_principal("10.2.0.1")}},
      {"all in place among others'", sin_ruta_principal(con_las_nuestras(ajenas(SEGUNDA_ARRIBA))), true, {}},
      {"switched off", con_las_nuestras(ajenas(SEGUNDA_ARRIBA)), false,
       {regla_orden("del", "10.2.0.2"), QUITAR_INALCANZABLE, quitar_red("10.2.0.0"), quitar_defecto("10.2.0.1")}},
      {"a new lease", con_las_nuestras(con_nuestras(con_segunda(SEGUNDA_ARRIBA, "10.2.7.7", "10.2.7.1"), rutas_ajenas,
                                                    reglas_ajenas)),
       true,
       {poner_red("10.2.7.0", "10.2.7.7"), poner_defecto("10.2.7.1"), regla_orden("add", "10.2.7.7"),
        quitar_red("10.2.0.0"), quitar_defecto("10.2.0.1"), quitar_de_principal("10.2.7.1")}},
      {"found down, only others'", ajenas(SEGUNDA_ABAJO), true, {}},
  };
  comprobar(casos);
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
  // NetworkManager's own (protocol static) route the packets as ours do.
  const auto de_otro = sin_ruta_principal(con_nuestras(
      base, {{TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNREACHABLE, 4294967295u, 0, "", RTPROT_STATIC},
             red("10.2.0.0", RTPROT_STATIC), por_defecto("10.2.0.1", RTPROT_STATIC)},
      {regla("10.2.0.2", RTPROT_STATIC)}));
  using Lista = std::vector<std::string>;
  struct Caso {
    const char* nombre;
    HechosKernel hechos;
    Lista navegador, principal;
  };
  const Caso casos[] = {
      {"all in place", completa, {}, {}},
      {"all in place, made by another", de_otro, {}, {}},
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
