// A whole session in the network lab, through the command table and the real system: the
// worker switches the second adapter on, the browser goes out through it and nothing at all
// through the main adapter, the diagnostics answer, and "parar" closes the browser and
// switches the adapter off again.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "aplicacion/comandos.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/shell_grabador.hpp"
#include "lab/lab.hpp"
#include "navegadores/ayuda.hpp"
#include "plataforma/sistema_linux.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

struct Caso {
  std::string navegador;
  bool fugas;  // the system resolver at a DoH provider and a page that tries every way around
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.navegador << (c.fugas ? " fugas" : ""); }

struct SesionEnLab : ::testing::TestWithParam<Caso> {};

// Off until it runs its worker: as written, the switch modes would start this test binary
// (the running program) and read root's settings, not the test's. It needs
// OpcionesLinux::programa set to the built program and the settings folder passed on.
TEST_P(SesionEnLab, DISABLED_TodoPorLaSegundaTarjeta) {
  NECESITA_LAB();
  const Caso caso = GetParam();
  prueba::CarpetaTemporal carpeta;
  const auto ajustes = carpeta.ruta / "config" / "Duvanta";
  const std::string pagina = caso.fugas ? "http://fugas.prueba/fugas" : "http://ubicacion.prueba/";
  SistemaLinux sistema(ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", "/usr/bin:/bin"},
                                           {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                           {"HOME", carpeta.ruta.string()},
                                           {"DUVANTA_TARJETAS_VIRTUALES", "1"}}),
                       prueba::lanzador_sin_pantalla(pagina));
  if (!sistema.tareas_listas()) OMITIR("this build has no adapter worker to switch the lab's adapter");
  guardar_config(ajustes, Config{.tarjeta = "segunda", .principal = "principal", .navegador = caso.navegador});

  prueba::Lab lab;
  ASSERT_TRUE(lab.en("ns_pc", "ip link set segunda down"));
  if (caso.fugas) {
    std::ofstream("/etc/netns/" + lab.dato("ns_pc") + "/resolv.conf") << "nameserver 1.1.1.1\n";
  }
  EstadoCompartido estado;
  prueba::ShellGrabador shell;
  Contexto ctx{sistema, estado, shell, reloj_real()};
  auto correr = [&](std::string_view comando, json args = nullptr) {
    auto r = despachar(comando, ctx, args);
    EXPECT_TRUE(r) << comando << ": " << r.error();
    return r.value_or(json());
  };

  json iniciado, estado_abierto, ubicacion, prueba, estado_parado;
  bool cerrado = false, apagada = false;
  lab.en_computadora([&] {
    iniciado = correr("iniciar", {{"abrir", true}});
    const auto lanzado = std::chrono::steady_clock::now();
    ASSERT_TRUE(iniciado.is_object());
    EXPECT_TRUE(prueba::esperar_hasta(
        [&] { return lab.registro_dns().find("from " + lab.dato("segunda_ip")) != std::string::npos; }, 60s));
    estado_abierto = correr("estado");
    ubicacion = correr("ip_publica");
    prueba = correr("probar_conexion");
    // A browsing window of at least 20 s, its own background services included.
    std::this_thread::sleep_until(lanzado + 25s);
    EXPECT_EQ(correr("parar"), json(nullptr));
    cerrado = sistema.procesos_del_perfil().empty();
    apagada = prueba::esperar_hasta([&] { return lab.en("ns_pc", "ip -o link show segunda | grep -q 'state DOWN'"); }, 30s);
    estado_parado = correr("estado");
  });

  EXPECT_EQ(iniciado["tarjeta"]["nombre"], "segunda");
  EXPECT_EQ(iniciado["tarjeta"]["ip"], lab.dato("segunda_ip"));
  EXPECT_EQ(estado_abierto["activo"], true);
  EXPECT_EQ(estado_abierto["firefox"], true);
  EXPECT_EQ(estado_abierto["tarjeta"], "segunda");
  EXPECT_EQ(ubicacion["ip"], lab.dato("segunda_ip"));
  EXPECT_TRUE(prueba["proxy_mbps"].is_number() && prueba["directo_mbps"].is_number()) << prueba;
  EXPECT_TRUE(prueba["dns_ms"].is_number()) << prueba;
  EXPECT_EQ(prueba["dns_servidores"], json::array({lab.dato("segunda_gw")}));
  std::cout << caso.navegador << ": proxy " << prueba["proxy_mbps"] << " Mbit/s, direct "
            << prueba["directo_mbps"] << " Mbit/s\n";
  EXPECT_TRUE(cerrado);
  EXPECT_TRUE(apagada);
  EXPECT_EQ(estado_parado["activo"], false);
  EXPECT_EQ(estado_parado["datos"], 0);

  const std::string dns = lab.registro_dns();
  EXPECT_NE(dns.find(caso.fugas ? "query[A] fugas.prueba from 10.2.0.2" : "query[A] ubicacion.prueba from 10.2.0.2"),
            std::string::npos);
  EXPECT_EQ(dns.find("from " + lab.dato("principal_ip")), std::string::npos) << dns;
  EXPECT_EQ(lab.paquetes_en_principal(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Debian, SesionEnLab,
                         ::testing::Values(Caso{"chromium", false}, Caso{"firefox", false},
                                           Caso{"chromium", true}, Caso{"firefox", true}),
                         [](const auto& info) {
                           return info.param.navegador + (info.param.fugas ? "_fugas" : "");
                         });

}  // namespace
}  // namespace duvanta
