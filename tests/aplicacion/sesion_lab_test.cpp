// A whole session in the network lab, through the command table and the real system: the
// worker switches the second adapter on, the browser goes out through it and nothing at all
// through the main adapter, the diagnostics answer, a lost address gives code 04 and nothing
// on the main link, and "parar" closes the browser and switches the adapter off again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "aplicacion/comandos.hpp"
#include "diagnostico/http.hpp"
#include "fakes/eleccion_en_carpeta.hpp"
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

TEST_P(SesionEnLab, TodoPorLaSegundaTarjeta) {
  NECESITA_LAB();
  const Caso caso = GetParam();
  prueba::CarpetaTemporal carpeta;
  const auto ajustes = carpeta.ruta / "config" / "Duvanta";
  const std::string host = caso.fugas ? "fugas.prueba" : "ubicacion.prueba";
  const std::string pagina = caso.fugas ? "http://fugas.prueba/fugas" : "http://ubicacion.prueba/";
  // The program as root in the lab computer: the worker is the built program, started
  // directly, and must find the settings of this test, not root's.
  SistemaLinux sistema(ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", "/usr/bin:/bin"},
                                           {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                           {"HOME", carpeta.ruta.string()},
                                           {"DUVANTA_TARJETAS_VIRTUALES", "1"}}),
                       prueba::lanzador_sin_pantalla(pagina),
                       {.dns = {.servicios = false}, .programa = std::filesystem::path(DUVANTA_EXE)});
  prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
  sistema.usar_eleccion(&eleccion_sistema);
  ASSERT_TRUE(sistema.tareas_listas());
  guardar_config(ajustes, Config{.tarjeta = "segunda", .principal = "principal", .navegador = caso.navegador});

  prueba::Lab lab;
  lab.arrancar_servicio_red();
  ASSERT_TRUE(lab.en("ns_pc", "ip link set segunda down"));
  // The computer's resolver: each adapter's own name server (the lab's), or only a
  // DNS-over-HTTPS provider's address, which the browsers would upgrade to lookups of their own.
  const std::string servidor_dns = caso.fugas ? "1.1.1.1" : lab.dato("segunda_gw");
  if (caso.fugas) std::ofstream("/etc/netns/" + lab.dato("ns_pc") + "/resolv.conf") << "nameserver 1.1.1.1\n";
  Ajustes ajustes_programa(ajustes);
  EstadoCompartido estado;
  prueba::ShellGrabador shell;
  Contexto ctx{sistema, ajustes_programa, estado, shell, reloj_real()};
  auto correr = [&](std::string_view comando, json args = nullptr) {
    auto r = despachar(comando, ctx, args);
    EXPECT_TRUE(r) << comando << ": " << r.error();
    return r.value_or(json());
  };

  json iniciado, estado_abierto, ubicacion, prueba, estado_parado;
  std::string sin_direccion;
  bool cerrado = false, apagada = false;
  lab.en_computadora([&] {
    iniciado = correr("iniciar", {{"abrir", true}});
    const auto lanzado = std::chrono::steady_clock::now();
    ASSERT_TRUE(iniciado.is_object());
    // The browser's page came through the proxy.
    EXPECT_TRUE(prueba::esperar_hasta(
        [&] { return lab.registro_dns().find("query[A] " + host + " from " + lab.dato("segunda_ip")) != std::string::npos; },
        60s));
    estado_abierto = correr("estado");
    ubicacion = correr("ip_publica");
    prueba = correr("probar_conexion");
    // A browsing window of at least 20 s, the browser's own background services included.
    std::this_thread::sleep_until(lanzado + 25s);

    // The adapter loses its address: a new connection gets code 04, nothing takes the main
    // link instead, also while the browser keeps trying.
    ASSERT_TRUE(lab.en("ns_pc", "ip addr flush dev segunda"));
    auto c = conectar_socks(iniciado["puerto"].get<uint16_t>(), "perdida.prueba");
    sin_direccion = c ? "" : c.error();
    std::this_thread::sleep_for(3s);

    EXPECT_EQ(correr("parar"), json(nullptr));
    cerrado = sistema.procesos_del_perfil().empty();
    apagada = prueba::esperar_hasta([&] { return lab.en("ns_pc", "sh -c 'ip -o link show segunda | grep -q \"state DOWN\"'"); }, 30s);
    estado_parado = correr("estado");
  });

  EXPECT_EQ(iniciado["tarjeta"]["nombre"], "segunda");
  EXPECT_EQ(iniciado["tarjeta"]["ip"], lab.dato("segunda_ip"));
  EXPECT_EQ(estado_abierto["activo"], true);
  EXPECT_EQ(estado_abierto["firefox"], true);
  EXPECT_EQ(estado_abierto["tarjeta"], "segunda");
  EXPECT_EQ(estado_abierto["so"], "linux");
  EXPECT_EQ(ubicacion, (json{{"ip", lab.dato("segunda_ip")}, {"pais", "Laboratorio"}, {"codigo", "LB"},
                             {"ciudad", "Red de pruebas"}, {"proveedor", "Proveedor del laboratorio"}}));
  EXPECT_EQ(prueba["ubicacion"], ubicacion);
  for (const char* error : {"ubicacion_error", "proxy_error", "directo_error"})
    EXPECT_TRUE(prueba[error].is_null()) << error << ": " << prueba[error];
  ASSERT_TRUE(prueba["proxy_mbps"].is_number() && prueba["directo_mbps"].is_number()) << prueba;
  EXPECT_GT(prueba["proxy_mbps"].get<double>(), 0);
  EXPECT_GT(prueba["directo_mbps"].get<double>(), 0);
  EXPECT_TRUE(prueba["dns_ms"].is_number_integer()) << prueba;
  EXPECT_EQ(prueba["dns_servidores"], json::array({servidor_dns}));
  std::cout << caso.navegador << ": proxy " << prueba["proxy_mbps"] << " Mbit/s, direct "
            << prueba["directo_mbps"] << " Mbit/s, dns " << prueba["dns_ms"] << " ms\n";
  EXPECT_EQ(sin_direccion, TEXTO_SIN_INTERNET);
  EXPECT_TRUE(cerrado);
  EXPECT_TRUE(apagada);
  EXPECT_EQ(estado_parado["activo"], false);
  EXPECT_EQ(estado_parado["firefox"], false);
  EXPECT_EQ(estado_parado["datos"], 0);
  // The session's summary: the browser's pages and the test's download came in through the
  // proxy, far more than went out.
  const json ultima = estado_parado["ultima"];
  ASSERT_TRUE(ultima.is_object()) << estado_parado;
  EXPECT_GT(ultima["enviados"].get<uint64_t>(), 0u) << ultima;
  EXPECT_GT(ultima["recibidos"].get<uint64_t>(), ultima["enviados"].get<uint64_t>()) << ultima;
  EXPECT_EQ(ultima["datos"].get<uint64_t>(), ultima["enviados"].get<uint64_t>() + ultima["recibidos"].get<uint64_t>());

  const std::string dns = lab.registro_dns();
  EXPECT_EQ(dns.find("from " + lab.dato("principal_ip")), std::string::npos) << dns;
  EXPECT_EQ(lab.lista_en_principal(), "");
}

INSTANTIATE_TEST_SUITE_P(Debian, SesionEnLab,
                         ::testing::Values(Caso{"chromium", false}, Caso{"firefox", false},
                                           Caso{"chromium", true}, Caso{"firefox", true}),
                         [](const auto& info) {
                           return info.param.navegador + (info.param.fugas ? "_fugas" : "");
                         });

}  // namespace
}  // namespace duvanta
