// The launched browser in the network lab: with our profile and arguments, none of its
// traffic leaves through the main adapter, also its own background services.
#include <gtest/gtest.h>

#include "lib/config.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

#include "fakes/carpeta_temporal.hpp"
#include "lab/lab.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"
#include "navegadores/procesos_windows.hpp"
#include "proxy/proxy_local.hpp"
#include "plataforma/sistema_linux.hpp"

namespace duvanta {
namespace {

struct CasoFugas {
  std::string navegador;
  // The computer's resolver at a DNS-over-HTTPS provider, and a page that tries WebRTC with a
  // STUN server, twenty host names, a WebSocket and TLS.
  bool pagina_fugas;
};
void PrintTo(const CasoFugas& c, std::ostream* os) { *os << c.navegador << (c.pagina_fugas ? " fugas" : ""); }

struct FugasEnLab : ::testing::TestWithParam<CasoFugas> {};

TEST_P(FugasEnLab, NadaSalePorLaTarjetaPrincipal) {
  NECESITA_LAB();
  const CasoFugas caso = GetParam();
  prueba::CarpetaTemporal carpeta;
  const auto ajustes = carpeta.ruta / "config" / "Duvanta";
  const std::string marca = ajustes.string() + "/Perfil ";
  SistemaLinux sistema(ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", "/usr/bin:/bin"},
                                           {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                           {"HOME", carpeta.ruta.string()}}),
                       prueba::lanzador_sin_pantalla(caso.pagina_fugas ? "http://fugas.prueba/fugas"
                                                                         : "http://ubicacion.prueba/"));
  guardar_config(ajustes, Config{.navegador = caso.navegador});

  prueba::Lab lab;
  if (caso.pagina_fugas) std::ofstream("/etc/netns/" + lab.dato("ns_pc") + "/resolv.conf") << "nameserver 1.1.1.1\n";
  const std::string pagina = caso.pagina_fugas ? "fugas.prueba" : "ubicacion.prueba";
  lab.en_computadora([&] {
    auto r = iniciar_proxy({lab.ip("segunda_ip"), {lab.ip("segunda_gw")}});
    ASSERT_TRUE(r) << r.error();
    ProxyLocal* proxy = r->get();
    auto pid = abrir_navegador(sistema, proxy->puerto, cargar_config(sistema.carpeta_ajustes()).navegador);  // started inside the lab's computer
    ASSERT_TRUE(pid) << pid.error();
    // The page came through the proxy; meanwhile the browser's own services start too.
    EXPECT_TRUE(prueba::esperar_hasta(
        [&] { return lab.registro_dns().find("query[A] " + pagina + " from ") != std::string::npos; },
        std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(caso.pagina_fugas ? 25 : 10));
    cerrar_con_marca(marca, reloj_real());
    proxy->detener();
  });
  EXPECT_NE(lab.registro_dns().find("query[A] " + pagina + " from " + lab.dato("segunda_ip")),
            std::string::npos);
  EXPECT_EQ(lab.paquetes_en_principal(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Debian, FugasEnLab,
                         ::testing::Values(CasoFugas{"firefox", false}, CasoFugas{"chromium", false},
                                           CasoFugas{"firefox", true}, CasoFugas{"chromium", true}));

}  // namespace
}  // namespace duvanta
