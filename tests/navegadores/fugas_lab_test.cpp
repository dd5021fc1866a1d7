// The launched browser in the network lab: with our profile and arguments, none of its
// traffic leaves through the main adapter, also its own background services.
#include <gtest/gtest.h>

#include "lib/config.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "diagnostico/http.hpp"
#include "fakes/eleccion_en_carpeta.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"
#include "fakes/variable_entorno.hpp"
#include "lab/lab.hpp"
#include "lab/lab_nm.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"
#include "navegadores/procesos_windows.hpp"
#include "proxy/proxy_local.hpp"
#include "plataforma/sistema_linux.hpp"
#include "proxy/ruta.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/origen_linux.hpp"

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
  const auto rutas = rutas_de_perfiles(ajustes);
  SistemaLinux sistema(ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", "/usr/bin:/bin"},
                                           {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                           {"HOME", carpeta.ruta.string()}}),
                       prueba::lanzador_sin_pantalla(caso.pagina_fugas ? "http://fugas.prueba/fugas"
                                                                         : "http://ubicacion.prueba/"));
  prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
  sistema.usar_eleccion(&eleccion_sistema);
  guardar_config(ajustes, Config{.navegador = caso.navegador});

  prueba::Lab lab;
  if (caso.pagina_fugas) std::ofstream("/etc/netns/" + lab.dato("ns_pc") + "/resolv.conf") << "nameserver 1.1.1.1\n";
  const std::string pagina = caso.pagina_fugas ? "fugas.prueba" : "ubicacion.prueba";
  ASSERT_EQ(lab.como_en_sesion(), RevisionSalida{});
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
    cerrar_perfiles(rutas, reloj_real());
    proxy->detener();
  });
  EXPECT_NE(lab.registro_dns().find("query[A] " + pagina + " from " + lab.dato("segunda_ip")),
            std::string::npos);
  EXPECT_EQ(lab.lista_en_principal(), "");
}

INSTANTIATE_TEST_SUITE_P(Debian, FugasEnLab,
                         ::testing::Values(CasoFugas{"firefox", false}, CasoFugas{"chromium", false},
                                           CasoFugas{"firefox", true}, CasoFugas{"chromium", true}));

// The proxy's outgoing connection as it ends when the browser leaves first: bound to the
// second adapter, it reads the answer and closes, and the server's last packets arrive after
// its socket is gone. The kernel answers them with resets of its own, which no socket routes.
void conexion_que_cierra_antes(const prueba::Lab& lab) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, "segunda", 8), 0);
  sockaddr_in local{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}, .sin_zero = {}};
  inet_pton(AF_INET, lab.dato("segunda_ip").c_str(), &local.sin_addr);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in web{.sin_family = AF_INET, .sin_port = htons(80), .sin_addr = {}, .sin_zero = {}};
  inet_pton(AF_INET, lab.dato("web").c_str(), &web.sin_addr);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&web), sizeof web), 0);
  const std::string pedido = "GET /__tarde HTTP/1.1\r\nHost: tarde.prueba\r\n\r\n";
  ASSERT_EQ(send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pedido.size()));
  std::string respuesta;
  char b[512];
  while (respuesta.find("tarde", respuesta.find("\r\n\r\n") + 1) == std::string::npos) {
    const ssize_t n = recv(s, b, sizeof b, 0);
    ASSERT_GT(n, 0);
    respuesta.append(b, static_cast<size_t>(n));
  }
  close(s);
}

// A whole session as the program runs it: the worker switches the second adapter on (and
// sets its source rules), the proxy serves Firefox ESR, whose background services open and
// drop connections by the hundred, and the worker switches the adapter off. Meanwhile the
// internet probes a closed port on the second adapter's address and a server answers after
// the client's socket is gone. Without the source rules, the kernel's resets for the second
// address leave by the main link; with them, nothing does.
struct CasoSesion {
  bool con_reglas;
};
void PrintTo(const CasoSesion& c, std::ostream* os) { *os << (c.con_reglas ? "with rules" : "rules removed"); }

struct SesionDelTrabajadorEnLab : ::testing::TestWithParam<CasoSesion> {};

TEST_P(SesionDelTrabajadorEnLab, NadaConLaDireccionDeLaSegundaSalePorLaPrincipal) {
  NECESITA_LAB();
  const CasoSesion caso = GetParam();
  prueba::CarpetaTemporal carpeta;
  const auto config = carpeta.ruta / "config";
  guardar_config(config / "Duvanta", Config{"segunda", "principal", {}, "firefox"});
  std::ofstream(carpeta.ruta / "resolv.conf") << "nameserver 10.2.0.1\n";
  SistemaLinux sistema(ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                           {"XDG_CONFIG_HOME", config.string()},
                                           {"HOME", carpeta.ruta.string()},
                                           {"DUVANTA_TARJETAS_VIRTUALES", "1"}}),
                       prueba::lanzador_sin_pantalla("http://tarde.prueba/tarde"),
                       {.dns = {.resolv_conf = carpeta.ruta / "resolv.conf", .servicios = false},
                        .programa = std::filesystem::path(DUVANTA_EXE),
                        .como_root = true});
  prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
  sistema.usar_eleccion(&eleccion_sistema);

  prueba::Lab lab;
  lab.arrancar_servicio_red();
  const std::string regla = "from " + lab.dato("segunda_ip") + " table " + std::to_string(TABLA_ORIGEN) +
                            " priority " + std::to_string(PRIORIDAD_ORIGEN);
  // Off, as after a previous session.
  ASSERT_TRUE(lab.en("ns_pc", "ip link set segunda down"));
  lab.en_computadora([&] {
    auto tarjeta = encender_tarjeta(sistema, reloj_real(), "principal", "segunda");
    ASSERT_TRUE(tarjeta) << tarjeta.error();
    if (!caso.con_reglas) {
      ASSERT_TRUE(lab.en("ns_pc", "ip rule del " + regla));
    }
    auto proxy = iniciar_proxy(ruta_de_tarjeta(*tarjeta));
    ASSERT_TRUE(proxy) << proxy.error();
    auto pid = abrir_navegador(sistema, (*proxy)->puerto, "firefox");
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_TRUE(prueba::esperar_hasta(
        [&] { return lab.registro_dns().find("query[A] tarde20.prueba from ") != std::string::npos; },
        std::chrono::seconds(60)));
    for (int i = 0; i < 3; ++i) {
      conexion_que_cierra_antes(lab);
      // From a host beyond the second adapter's network, so the answer is routed, not on-link.
      EXPECT_FALSE(lab.en("ns_internet", "python3 -c \"import socket; s = socket.socket(); s.bind(('" +
                                             lab.dato("web") + "', 0)); s.settimeout(2); s.connect(('" +
                                             lab.dato("segunda_ip") + "', 9))\" 2>/dev/null"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    sistema.cerrar_navegador();
    (*proxy)->detener();
    EXPECT_TRUE(sistema.tarea_elevada_y_esperar(Modo::apagar));
  });
  const auto paquetes = lab.lista_en_principal();
  if (caso.con_reglas) {
    EXPECT_EQ(paquetes, "");
  } else {
    EXPECT_NE(paquetes, "") << "without the rules the kernel's resets leave by the main link";
  }
  // The session leaves no rule behind.
  EXPECT_FALSE(lab.en("ns_pc", "sh -c 'ip rule show table " + std::to_string(TABLA_ORIGEN) + " | grep -q .'"));
}

INSTANTIATE_TEST_SUITE_P(FirefoxEsr, SesionDelTrabajadorEnLab,
                         ::testing::Values(CasoSesion{true}, CasoSesion{false}));

// The same session as a desktop user where NetworkManager manages both adapters: the
// program's code runs as the unprivileged lab user and switches through NetworkManager (no
// consent, no worker). A page through the proxy leaves by the second adapter, and nothing
// with the second adapter's address, nor anything for the internet, leaves by the main link
// (the main link's own DHCP, which NetworkManager restarts on a reapply, is its own).
TEST(SesionConNetworkManager, ComoUsuarioNadaSalePorLaPrincipal) {
  NECESITA_LAB_NM();
  prueba::LabNm lab;
  const std::filesystem::path casa = lab.dato("casa");
  std::ofstream(casa / "resolv.conf") << "nameserver 10.2.0.1\n";
  lab.en_computadora_nm([&] {
    SistemaLinux sistema(ejecutor_real(), reloj_real(),
                         prueba::entorno_de({{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                             {"HOME", casa.string()},
                                             {"DUVANTA_TARJETAS_VIRTUALES", "1"}}),
                         lanzar_proceso_visible,
                         {.dns = {.resolv_conf = casa / "resolv.conf", .servicios = false},
                          .programa = std::filesystem::path(DUVANTA_EXE),
                          .como_root = false});
    prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
    sistema.usar_eleccion(&eleccion_sistema);
    guardar_config(sistema.carpeta_ajustes(), Config{"segunda", "principal", {}, "firefox"});
    EXPECT_TRUE(sistema.tareas_listas());
    auto tarjeta = encender_tarjeta(sistema, reloj_real(), "principal", "segunda");
    ASSERT_TRUE(tarjeta) << tarjeta.error();
    auto proxy = iniciar_proxy(ruta_de_tarjeta(*tarjeta));
    ASSERT_TRUE(proxy) << proxy.error();
    for (int i = 0; i < 3; ++i) {
      auto c = conectar_socks((*proxy)->puerto, "ubicacion.prueba");
      ASSERT_TRUE(c) << c.error();
      auto r = intercambio_http(std::move(*c), "ubicacion.prueba", "/", true);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->cuerpo, lab.dato("segunda_ip"));
      conexion_que_cierra_antes(lab);
      EXPECT_FALSE(lab.en("ns_internet", "python3 -c \"import socket; s = socket.socket(); s.bind(('" +
                                             lab.dato("web") + "', 0)); s.settimeout(2); s.connect(('" +
                                             lab.dato("segunda_ip") + "', 9))\" 2>/dev/null"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    (*proxy)->detener();
    EXPECT_TRUE(sistema.tarea_elevada_y_esperar(Modo::apagar));
  });
  (void)lab.paquetes_en_principal();  // ends the capture
  const std::string filtro = "host " + lab.dato("web") + " or host " + lab.dato("segunda_ip") + " or port 53";
  std::string vistos;
  {
    FILE* f = popen(("tcpdump -r /tmp/dvl-" + lab.id() + "/principal.pcap -n '" + filtro + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char b[512];
    while (fgets(b, sizeof b, f)) vistos += b;
    pclose(f);
  }
  EXPECT_EQ(vistos, "");
  // Switched off through NetworkManager: its rules went with the connection.
  EXPECT_FALSE(lab.en("ns_pc", "sh -c 'ip rule show table " + std::to_string(TABLA_ORIGEN) + " | grep -q .'"));
}

}  // namespace
}  // namespace duvanta
