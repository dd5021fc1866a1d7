// What goes on a device's applied connection for each role, from the device's facts.
#include "tarjetas/conexion_nm.hpp"

#include <gtest/gtest.h>

namespace duvanta {
namespace {

RutaNm red(const std::string& destino, uint8_t largo, const std::string& origen) {
  return {destino, largo, "", 0, false, origen};
}
RutaNm por(const std::string& puerta) { return {"0.0.0.0", 0, puerta, 0, false, ""}; }
const RutaNm INALCANZABLE{"0.0.0.0", 0, "", 4294967295, true, ""};
ReglaKernel regla(const std::string& ip) { return {9000, 9000, ip, 32}; }

TEST(ConexionNm, CadaPapelLlevaSusMetricasYSusReglas) {
  const AjustesNm perfil{300, 400, {}, {}};
  struct Caso {
    const char* nombre;
    PapelNm papel;
    AjustesNm guardado;
    std::vector<DireccionNm> direcciones;
    std::string puerta;
    AjustesNm esperado;
  };
  const Caso casos[] = {
      {"navegador con una concesión", PapelNm::navegador, perfil, {{"10.2.0.2", 24}}, "10.2.0.1",
       {9000, 9000, {regla("10.2.0.2")}, {red("10.2.0.0", 24, "10.2.0.2"), por("10.2.0.1"), INALCANZABLE}}},
      // Two addresses of one network: a rule each, the network once (the first as source).
      {"navegador con dos direcciones", PapelNm::navegador, perfil, {{"10.2.0.2", 24}, {"10.2.0.9", 24}, {"10.3.1.5", 16}},
       "10.2.0.1",
       {9000,
        9000,
        {regla("10.2.0.2"), regla("10.2.0.9"), regla("10.3.1.5")},
        {red("10.2.0.0", 24, "10.2.0.2"), red("10.3.0.0", 16, "10.3.1.5"), por("10.2.0.1"), INALCANZABLE}}},
      // A point-to-point address has no network; without a gateway the table only ends.
      {"navegador /32 sin puerta", PapelNm::navegador, perfil, {{"10.2.0.2", 32}}, "",
       {9000, 9000, {regla("10.2.0.2")}, {INALCANZABLE}}},
      // Not yet configured: the metrics now, the rules with the address.
      {"navegador sin dirección", PapelNm::navegador, perfil, {}, "10.2.0.1", {9000, 9000, {}, {}}},
      {"navegador con basura", PapelNm::navegador, perfil, {{"fe80::1", 64}, {"10.2.0.300", 24}}, "fe80::2",
       {9000, 9000, {}, {}}},
      {"navegador, puerta IPv6", PapelNm::navegador, perfil, {{"10.2.0.2", 24}}, "fe80::1",
       {9000, 9000, {regla("10.2.0.2")}, {red("10.2.0.0", 24, "10.2.0.2"), INALCANZABLE}}},
      // The main adapter never carries source rules, even when it was the browser's before.
      {"principal", PapelNm::principal, perfil, {{"10.1.0.2", 24}}, "10.1.0.1", {5, 5, {}, {}}},
      {"otra, perfil propio", PapelNm::otra, perfil, {{"10.2.0.2", 24}}, "10.2.0.1", {300, 400, {}, {}}},
      {"otra, perfil por defecto", PapelNm::otra, {}, {{"10.2.0.2", 24}}, "10.2.0.1", {-1, -1, {}, {}}},
  };
  for (const auto& c : casos) {
    const auto a = ajustes_nm(c.papel, c.guardado, c.direcciones, c.puerta);
    EXPECT_EQ(a.metrica_v4, c.esperado.metrica_v4) << c.nombre;
    EXPECT_EQ(a.metrica_v6, c.esperado.metrica_v6) << c.nombre;
    EXPECT_EQ(a.reglas, c.esperado.reglas) << c.nombre;
    EXPECT_EQ(a.rutas, c.esperado.rutas) << c.nombre;
    // The browser's default route lives in the source table only; the others keep their own.
    EXPECT_EQ(a.nunca_por_defecto, c.papel == PapelNm::navegador) << c.nombre;
  }
  AjustesNm propio;
  propio.nunca_por_defecto = true;
  EXPECT_TRUE(ajustes_nm(PapelNm::otra, propio, {}, "").nunca_por_defecto);
  EXPECT_TRUE(ajustes_nm(PapelNm::principal, propio, {}, "").nunca_por_defecto);
}

// Only entries of exactly the shapes the program adds are its own to replace; the user's
// profile may have others in the same table.
TEST(ConexionNm, SoloLasFormasNuestrasSonNuestras) {
  const struct {
    ReglaKernel regla;
    bool nuestra;
  } reglas[] = {
      {regla("10.2.0.2"), true},
      {{8500, 9000, "10.2.0.2", 32}, false},
      {{9000, 9000, "10.2.0.0", 24}, false},
      {{9000, 9000, "", 0}, false},
      {{9000, 100, "10.2.0.2", 32}, false},
  };
  for (const auto& c : reglas) EXPECT_EQ(regla_nm_nuestra(c.regla), c.nuestra) << c.regla.prioridad << " " << c.regla.origen;
  const struct {
    const char* nombre;
    RutaNm ruta;
    bool nuestra;
  } rutas[] = {
      {"network", red("10.2.0.0", 24, "10.2.0.2"), true},
      {"network without source", red("10.2.0.0", 24, ""), false},
      {"another network", red("10.2.5.0", 24, "10.2.0.2"), false},
      {"default", por("10.2.0.1"), true},
      {"default, another metric", {"0.0.0.0", 0, "10.2.0.1", 100, false, ""}, false},
      {"unreachable", INALCANZABLE, true},
      {"unreachable, another metric", {"0.0.0.0", 0, "", 0, true, ""}, false},
      {"elsewhere", {"192.168.50.0", 24, "10.1.0.1", 0, false, ""}, false},
  };
  for (const auto& c : rutas) EXPECT_EQ(ruta_nm_nuestra(c.ruta), c.nuestra) << c.nombre;
}

// A new lease with another address: the rule of the address the device had stays while no
// link has it, as the kernel path keeps it.
TEST(ConexionNm, LaReglaDeLaDireccionPasadaSigue) {
  const std::vector<DireccionNm> nueva{{"10.2.1.2", 24}};
  const std::vector<DireccionKernel> sin_la_pasada{{2, "10.1.0.2", 24}, {3, "10.2.1.2", 24}};
  auto con = sin_la_pasada;
  con.push_back({4, "10.2.0.2", 32});
  const std::vector<ReglaKernel> aplicadas{regla("10.2.0.2"), regla("10.2.1.2"), {8500, 9000, "10.2.0.9", 32}};
  using Reglas = std::vector<ReglaKernel>;
  const struct {
    const char* nombre;
    PapelNm papel;
    std::vector<DireccionNm> direcciones;
    std::vector<DireccionKernel> todas;
    Reglas esperadas;
  } casos[] = {
      {"no link has it", PapelNm::navegador, nueva, sin_la_pasada, {regla("10.2.1.2"), regla("10.2.0.2")}},
      {"another link has it", PapelNm::navegador, nueva, con, {regla("10.2.1.2")}},
      {"no address now", PapelNm::navegador, {}, sin_la_pasada, {}},
      {"main adapter now", PapelNm::principal, nueva, sin_la_pasada, {}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ajustes_nm(c.papel, {}, c.direcciones, "10.2.1.1", aplicadas, c.todas).reglas, c.esperadas) << c.nombre;
}

}  // namespace
}  // namespace duvanta
