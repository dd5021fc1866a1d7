#include "proxy/ruta.hpp"

#include <gtest/gtest.h>
#include <net/if.h>

#include "fakes/carpeta_temporal.hpp"
#include "aplicacion/sesion.hpp"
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
  t.estado = EstadoTarjeta::arriba;
  return t;
}

TEST(RutaDeTarjeta, SoloDireccionesIpv4Validas) {
  EXPECT_EQ(ruta_de_tarjeta(tarjeta("wlan0", "192.168.8.20", {"192.168.8.1", "fe80::1", "x", "9.9.9.9"})),
            (RutaProxy{Ipv4{192, 168, 8, 20}, {{192, 168, 8, 1}, {9, 9, 9, 9}}}));
  EXPECT_EQ(ruta_de_tarjeta(tarjeta("wlan0", "", {})), RutaProxy{});
  EXPECT_EQ(ruta_de_tarjeta(tarjeta("wlan0", "169.254.1.1/16", {})), RutaProxy{});
  // A link without carrier (or switched off) keeps its address here, but leads nowhere.
  for (EstadoTarjeta estado :
       {EstadoTarjeta::desconectada, EstadoTarjeta::apagada, EstadoTarjeta::ausente}) {
    Tarjeta t = tarjeta("wlan0", "192.168.8.20", {"192.168.8.1"});
    t.estado = estado;
    EXPECT_EQ(ruta_de_tarjeta(t), RutaProxy{}) << nlohmann::json(estado);
  }
}

struct Refresco : ::testing::Test {
  CarpetaTemporal carpeta;
  SistemaGuionizado sistema{carpeta.ruta};
  LeerTarjeta leer = lector_de_tarjeta(sistema, "wlan0");
  std::shared_ptr<ProxyLocal> proxy = std::make_shared<ProxyLocal>();
  const RutaProxy inicial{Ipv4{10, 2, 0, 2}, {{10, 2, 0, 1}}};

  void SetUp() override {
    (void)proxy->ruta->usar([&](RutaProxy& r) { r = inicial; });
  }
  // Runs the refresher for `tics` ticks, the last one ending it; the route as each tick saw it.
  std::vector<RutaProxy> correr(int tics) {
    std::vector<RutaProxy> vistas;
    int n = 0;
    refrescar_ruta(leer, *proxy->ruta, [&] {
      vistas.push_back(proxy->ruta->copia());
      return ++n < tics;
    });
    vistas.push_back(proxy->ruta->copia());
    return vistas;
  }
  // Runs the refresher over every scripted inventory, watching from `vista`; the number of
  // change notices given after each read.
  std::vector<int> avisos_tras_cada(Tarjeta vista, std::function<RevisionSalida(const Tarjeta&)> revisar = {}) {
    const size_t lecturas = sistema.inventarios.size();
    int avisos = 0;
    std::vector<int> tras_cada;
    size_t n = 0;
    refrescar_ruta(
        leer, *proxy->ruta,
        [&] {
          if (n > 0) tras_cada.push_back(avisos);
          return ++n <= lecturas;
        },
        {std::move(vista), [&] { ++avisos; }, std::move(revisar)});
    return tras_cada;
  }
};

TEST_F(Refresco, SigueLaTarjetaPorNombreEnCadaTic) {
  sistema.inventarios = {
      {tarjeta("eth0", "10.1.0.2", {}), tarjeta("wlan0", "10.2.0.7", {"10.2.0.1", "1.0.0.1"})},
      {},                                                   // inventory failed
      {tarjeta("wlan0 ", "10.9.9.9", {}), tarjeta("WLAN0", "10.9.9.9", {})},  // no exact name
      {tarjeta("wlan0", "", {})},                           // address lost
  };
  auto vistas = correr(5);
  const RutaProxy nueva{Ipv4{10, 2, 0, 7}, {{10, 2, 0, 1}, {1, 0, 0, 1}}};
  const RutaProxy sin_ip{std::nullopt, {}};
  EXPECT_EQ(vistas, (std::vector<RutaProxy>{inicial, nueva, nueva, nueva, sin_ip, sin_ip}));
  EXPECT_EQ(sistema.registro(), std::vector<std::string>(4, "inventario"));
}

// A new address, gateway or state asks once for the adapter to be set again (its source
// rules follow the address); a failed inventory or a refresh that finds it as it was does not.
TEST_F(Refresco, AvisaUnaVezPorCadaCambioDeLaTarjeta) {
  auto con = [](std::string ip, std::string puerta, EstadoTarjeta estado) {
    Tarjeta t = tarjeta("wlan0", std::move(ip), {});
    t.puerta = std::move(puerta);
    t.estado = estado;
    return t;
  };
  sistema.inventarios = {
      {con("10.2.0.2", "10.2.0.1", EstadoTarjeta::arriba)},  // as the session started
      {},                                                    // inventory failed
      {con("10.2.0.2", "10.2.0.1", EstadoTarjeta::desconectada)},
      {con("10.2.0.2", "10.2.0.1", EstadoTarjeta::desconectada)},
      {con("10.2.0.2", "10.2.0.1", EstadoTarjeta::arriba)},
      {con("10.2.7.7", "10.2.7.1", EstadoTarjeta::arriba)},  // a new lease
      {con("10.2.7.7", "10.2.7.1", EstadoTarjeta::arriba)},
  };
  EXPECT_EQ(avisos_tras_cada(con("10.2.0.2", "10.2.0.1", EstadoTarjeta::arriba)),
            (std::vector<int>{0, 0, 1, 1, 2, 3, 3}));
}

// A metric or rule the system undid (a reconnect that brought the profile's values back)
// counts as a change: once when it goes missing, not again while it stays missing, and not
// when the run puts it back.
TEST_F(Refresco, AvisaCuandoLoPuestoSeDeshace) {
  auto con = [](int32_t metrica) {
    Tarjeta t = tarjeta("wlan0", "10.2.0.2", {});
    t.puerta = "10.2.0.1";
    t.estado = EstadoTarjeta::arriba;
    t.metrica = metrica;
    return t;
  };
  sistema.inventarios = {{con(9000)}, {con(100)}, {con(100)}, {con(9000)}, {con(100)}, {con(9000)}};
  auto revisar = [](const Tarjeta& t) {
    return t.metrica == 9000 ? RevisionSalida{} : RevisionSalida{{}, {"la prioridad 9000 de «wlan0»"}};
  };
  EXPECT_EQ(avisos_tras_cada(con(9000), revisar), (std::vector<int>{0, 1, 1, 1, 2, 2}));
}

// While the browser's side of the routing is undone the route has no address (no new
// connection), but what runs is not cut: only the adapter losing its address does that. The
// main adapter's side alone is repaired without stopping anything.
TEST_F(Refresco, SinSuSalidaNoTomaConexionesNuevas) {
  Tarjeta t = tarjeta("wlan0", "10.2.0.2", {});
  t.puerta = "10.2.0.1";
  sistema.inventarios = {{t}, {t}, {t}, {t}};
  const std::vector<RevisionSalida> revisiones = {
      {}, {{}, {"la regla de origen de 10.2.0.2"}}, {{"la prioridad 5 de «eth0»"}, {}}, {}};
  size_t n = 0;
  int cortes = 0;
  std::vector<bool> con_direccion;
  refrescar_ruta(
      leer, *proxy->ruta,
      [&] {
        if (n > 0) con_direccion.push_back(proxy->ruta->copia().ip.has_value());
        return ++n <= revisiones.size();
      },
      {t, {}, [&](const Tarjeta&) { return revisiones[n - 1]; }}, [&] { ++cortes; });
  EXPECT_EQ(con_direccion, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(cortes, 0);
}

// The refresher's system seam belongs to its caller: once the proxy's stop returns (or its
// last handle is dropped), the refresher has ended and never touches the seam again, and the
// stop does not wait out the 15 s between refreshes.
TEST_F(Refresco, LaParadaDelProxyDespiertaYEsperaAlRefresco) {
  sistema.inventarios = {{tarjeta("wlan0", "10.2.0.9", {})}};
  ASSERT_TRUE(lanzar_refresco_ruta(leer, *proxy));
  const auto terminado = proxy->refresco_terminado;
  ASSERT_TRUE(terminado.valid());
  EXPECT_EQ(terminado.wait_for(50ms), std::future_status::timeout);
  const auto antes = std::chrono::steady_clock::now();
  proxy.reset();
  EXPECT_EQ(terminado.wait_for(0s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - antes, PERIODO_REFRESCO);
  EXPECT_TRUE(sistema.registro().empty());  // stopped before its first tick

  auto otro = std::make_shared<ProxyLocal>();
  ASSERT_TRUE(lanzar_refresco_ruta(leer, *otro));
  otro->detener();
  EXPECT_EQ(otro->refresco_terminado.wait_for(0s), std::future_status::ready);
}

// The route carries the link the inventory names, so connections need not look it up; an
// inventory that names none has the address's link looked up once.
TEST_F(Refresco, ElEnlaceDeLaTarjetaViajaConLaRuta) {
  Tarjeta con_indice = tarjeta("wlan0", "10.2.0.7", {});
  con_indice.indice = 42;
  sistema.inventarios = {{con_indice}, {tarjeta("wlan0", "127.0.0.1", {})}, {tarjeta("wlan0", "", {})}};
  refrescar_ruta_una_vez(leer, *proxy->ruta);
  EXPECT_EQ(proxy->ruta->copia().enlace, 42u);
  refrescar_ruta_una_vez(leer, *proxy->ruta);
  EXPECT_EQ(proxy->ruta->copia().enlace, if_nametoindex("lo"));
  refrescar_ruta_una_vez(leer, *proxy->ruta);
  EXPECT_EQ(proxy->ruta->copia().enlace, 0u);
}

// A refresh that takes the address away or replaces it cuts what was bound to it; one that
// finds it as it was, brings it back, or cannot read the adapter does not.
TEST_F(Refresco, PerderOCambiarLaDireccionCortaLosTuneles) {
  Tarjeta caida = tarjeta("wlan0", "10.2.0.2", {"10.2.0.1"});
  caida.estado = EstadoTarjeta::desconectada;
  sistema.inventarios = {
      {tarjeta("wlan0", "10.2.0.2", {"10.2.0.1"})},  // as it was
      {caida},                                       // the link lost
      {tarjeta("wlan0", "10.2.0.2", {})},            // back
      {tarjeta("wlan0", "10.2.1.2", {})},            // a new lease
      {},                                            // inventory failed
  };
  int cortes = 0, n = 0;
  std::vector<int> vistos;
  refrescar_ruta(
      leer, *proxy->ruta,
      [&] {
        vistos.push_back(cortes);
        return ++n < 6;
      },
      {}, [&] { ++cortes; });
  EXPECT_EQ(vistos, (std::vector<int>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(cortes, 2);
}

TEST_F(Refresco, UnaRutaRotaNoSeCambia) {
  sistema.inventarios = {{tarjeta("wlan0", "10.2.0.9", {})}};
  EXPECT_THROW((void)proxy->ruta->usar([](RutaProxy&) { throw 1; }), int);
  refrescar_ruta_una_vez(leer, *proxy->ruta);
  EXPECT_TRUE(proxy->ruta->roto());
  EXPECT_EQ(proxy->ruta->copia(), RutaProxy{});
}

}  // namespace
}  // namespace duvanta
