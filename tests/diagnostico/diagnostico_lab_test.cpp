// The diagnostics in the network lab, through the real proxy: the location service sees the
// second adapter's address, both downloads and the name-service timing work, and nothing
// leaves through the main adapter, also once the second adapter has lost its address.
#include <gtest/gtest.h>

#include "diagnostico/prueba_conexion.hpp"
#include "diagnostico/ubicacion.hpp"
#include "lab/lab.hpp"
#include "lib/ajustes.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;
using namespace prueba;

TEST(DiagnosticoEnLab, UbicacionYPruebaPorLaSegundaTarjeta) {
  NECESITA_LAB();
  Lab lab;
  ASSERT_EQ(lab.como_en_sesion(), RevisionSalida{});
  Resultado<json> ubicacion;
  json prueba, sin_ip;
  std::vector<std::string> pasos;
  std::string sin_internet;
  lab.en_computadora([&] {
    const RutaProxy ruta{lab.ip("segunda_ip"), {lab.ip("segunda_gw")}};
    auto proxy = iniciar_proxy(ruta);
    ASSERT_TRUE(proxy) << proxy.error();
    const uint16_t puerto = (*proxy)->puerto;
    ubicacion = ubicacion_por_proxy(puerto);
    prueba = probar(ruta, puerto, reloj_real(), {}, [&](std::string_view p) { pasos.emplace_back(p); });

    // The adapter loses its address: a name not looked up yet gets code 04 at once; once the
    // route has been refreshed (no address) every new tunnel does, and the direct path has
    // no address to leave from.
    ASSERT_TRUE(lab.en("ns_pc", "ip addr flush dev segunda"));
    auto c = conectar_socks(puerto, "nuevo.prueba");
    sin_internet = c ? "" : c.error();
    ASSERT_TRUE((*proxy)->ruta->usar([](RutaProxy& r) { r.ip.reset(); }));
    sin_ip = probar((*proxy)->ruta->copia(), puerto);
    (*proxy)->detener();
  });
  ASSERT_TRUE(ubicacion) << ubicacion.error();
  EXPECT_EQ(*ubicacion, (json{{"ip", "10.2.0.2"}, {"pais", "Laboratorio"}, {"codigo", "LB"},
                              {"ciudad", "Red de pruebas"}, {"proveedor", "Proveedor del laboratorio"}}));

  EXPECT_EQ(prueba["ubicacion"], *ubicacion);
  for (const char* error : {"ubicacion_error", "proxy_error", "directo_error"})
    EXPECT_TRUE(prueba[error].is_null()) << error << ": " << prueba[error];
  EXPECT_TRUE(prueba["dns_ms"].is_number_integer()) << prueba;
  EXPECT_TRUE(prueba["dns_error"].is_null()) << prueba;
  EXPECT_EQ(pasos, (std::vector<std::string>{"ubicacion", "dns", "proxy", "directo"}));
  EXPECT_EQ(prueba["dns_servidores"], json::array({"10.2.0.1"}));
  ASSERT_TRUE(prueba["proxy_mbps"].is_number() && prueba["directo_mbps"].is_number()) << prueba;
  EXPECT_GT(prueba["proxy_mbps"].get<double>(), 0);
  EXPECT_GT(prueba["directo_mbps"].get<double>(), 0);
  std::cout << "proxy " << prueba["proxy_mbps"] << " Mbit/s, direct " << prueba["directo_mbps"]
            << " Mbit/s, dns " << prueba["dns_ms"] << " ms\n";

  EXPECT_EQ(sin_internet, "Sin internet por esa tarjeta");
  EXPECT_EQ(sin_ip["directo_error"], "la tarjeta no tiene IP");
  EXPECT_EQ(sin_ip["proxy_error"], "Sin internet por esa tarjeta");
  EXPECT_EQ(sin_ip["ubicacion_error"], "Sin internet por esa tarjeta");
  EXPECT_TRUE(sin_ip["dns_ms"].is_null());
  EXPECT_EQ(sin_ip["dns_error"], "la tarjeta no tiene IP");

  // The lookups came from the second adapter only.
  const std::string dns = lab.registro_dns();
  EXPECT_NE(dns.find("query[A] " + std::string(HOST_UBICACION) + " from 10.2.0.2"), std::string::npos);
  EXPECT_NE(dns.find("query[A] " + std::string(HOST_DNS_PRUEBA) + " from 10.2.0.2"), std::string::npos);
  EXPECT_EQ(dns.find("from 10.1.0.2"), std::string::npos);
  EXPECT_EQ(lab.lista_en_principal(), "");
}

}  // namespace
}  // namespace duvanta
