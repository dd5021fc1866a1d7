#include "proxy/ruta.hpp"

#include <gtest/gtest.h>
#include <net/if.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"

namespace duvanta {
namespace {

using namespace prueba;
using namespace std::chrono_literals;

Tarjeta tarjeta(std::string nombre, std::string ip, std::vector<std::string> dns) {
  Tarjeta t;
  t.nombre = std::move(nombre);
  t.ip = std::move(ip);
  t.dns = std::move(dns);
  return t;
}

TEST(RutaDeTarjeta, SoloDireccionesIpv4Validas) {
  EXPECT_EQ(ruta_de_tarjeta(tarjeta("wlan0", "192.168.8.20", {"192.168.8.1", "fe80::1", "x", "9.9.9.9"})),
            (RutaProxy{Ipv4{192, 168, 8, 20}, {{192, 168, 8, 1}, {9, 9, 9, 9}}}));
  EXPECT_EQ(ruta_de_tarjeta(tarjeta("wlan0", "", {})), RutaProxy{});
  EXPECT_EQ(ruta_de_tarjeta(tarjeta("wlan0", "169.254.1.1/16", {})), RutaProxy{});
}

struct Refresco : ::testing::Test {
  CarpetaTemporal carpeta;
  SistemaGuionizado sistema{carpeta.ruta};
  RelojFalso reloj;
  std::shared_ptr<ProxyLocal> proxy = std::make_shared<ProxyLocal>();
  const RutaProxy inicial{Ipv4{10, 2, 0, 2}, {{10, 2, 0, 1}}};

  void SetUp() override {
    (void)proxy->ruta->usar([&](RutaProxy& r) { r = inicial; });
  }
  // Runs the refresher; `en_tic(n)` runs after the n-th sleep and may change the world.
  std::vector<RutaProxy> correr(std::function<void(int)> en_tic, int tics) {
    std::vector<RutaProxy> vistas;
    int n = 0;
    reloj.al_dormir = [&](auto) {
      vistas.push_back(proxy->ruta->copia());
      if (++n == tics) proxy->detener();
      en_tic(n);
    };
    refrescar_ruta(sistema, reloj, "wlan0", proxy);
    reloj.al_dormir = nullptr;
    vistas.push_back(proxy->ruta->copia());
    return vistas;
  }
};

TEST_F(Refresco, SigueLaTarjetaPorNombreCada15Segundos) {
  sistema.inventarios = {
      {tarjeta("eth0", "10.1.0.2", {}), tarjeta("wlan0", "10.2.0.7", {"10.2.0.1", "1.0.0.1"})},
      {},                                                   // inventory failed
      {tarjeta("wlan0 ", "10.9.9.9", {}), tarjeta("WLAN0", "10.9.9.9", {})},  // no exact name
      {tarjeta("wlan0", "", {})},                           // address lost
  };
  auto vistas = correr([](int) {}, 5);
  const RutaProxy nueva{Ipv4{10, 2, 0, 7}, {{10, 2, 0, 1}, {1, 0, 0, 1}}};
  const RutaProxy sin_ip{std::nullopt, {}};
  EXPECT_EQ(vistas, (std::vector<RutaProxy>{inicial, nueva, nueva, nueva, sin_ip, sin_ip}));
  EXPECT_EQ(reloj.dormidas, std::vector<std::chrono::milliseconds>(5, 15s));
  EXPECT_EQ(sistema.registro(), std::vector<std::string>(4, "inventario"));
}

TEST_F(Refresco, TerminaCuandoSuProxySeDetieneOYaNoExiste) {
  sistema.inventarios = {{tarjeta("wlan0", "10.2.0.9", {})}};
  correr([&](int n) {
    if (n == 2) proxy->detener();
  }, 100);
  EXPECT_EQ(reloj.dormidas.size(), 2u);
  EXPECT_EQ(proxy->ruta->copia().ip, (Ipv4{10, 2, 0, 9}));

  // A proxy dropped by its session ends the refresher at the next tick.
  reloj.dormidas.clear();
  auto otro = std::make_shared<ProxyLocal>();
  std::weak_ptr<ProxyLocal> debil = otro;
  reloj.al_dormir = [&](auto) { otro.reset(); };
  refrescar_ruta(sistema, reloj, "wlan0", debil);
  EXPECT_EQ(reloj.dormidas.size(), 1u);
}

// The refresh finds the link that owns the address, so connections need not look it up.
TEST_F(Refresco, ElEnlaceDeLaDireccionViajaConLaRuta) {
  sistema.inventarios = {{tarjeta("wlan0", "127.0.0.1", {})}, {tarjeta("wlan0", "", {})}};
  refrescar_ruta_una_vez(sistema, "wlan0", *proxy->ruta);
  EXPECT_EQ(proxy->ruta->copia().enlace, if_nametoindex("lo"));
  refrescar_ruta_una_vez(sistema, "wlan0", *proxy->ruta);
  EXPECT_EQ(proxy->ruta->copia().enlace, 0u);
}

TEST_F(Refresco, UnaRutaRotaNoSeCambia) {
  sistema.inventarios = {{tarjeta("wlan0", "10.2.0.9", {})}};
  EXPECT_THROW((void)proxy->ruta->usar([](RutaProxy&) { throw 1; }), int);
  refrescar_ruta_una_vez(sistema, "wlan0", *proxy->ruta);
  EXPECT_TRUE(proxy->ruta->roto());
  EXPECT_EQ(proxy->ruta->copia(), RutaProxy{});
}

}  // namespace
}  // namespace duvanta
