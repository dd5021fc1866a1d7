// The modes as a desktop user runs them where NetworkManager manages both adapters: the
// program's own code on a thread of the unprivileged lab user "prueba", talking to a real
// NetworkManager and polkitd on the lab's private system bus. The kernel's state is read as
// root from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "fakes/eleccion_en_carpeta.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"

#include "lab/lab_nm.hpp"
#include "lib/config.hpp"
#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "aplicacion/ajustes.hpp"
#include "aplicacion/estado.hpp"
#include "aplicacion/registro_sesion.hpp"
#include "aplicacion/sesion.hpp"
#include "plataforma/sistema_linux.hpp"
#include "tarjetas/trabajador_linux.hpp"
#include "tarjetas/conexion_nm.hpp"
#include "tarjetas/inventario.hpp"
#include "tarjetas/nm_linux.hpp"
#include "tarjetas/permiso_red_linux.hpp"
#include "tarjetas/polkit_linux.hpp"
#include "tarjetas/inventario_linux.hpp"
#include "lib/trabajador/peticion.hpp"

namespace duvanta {
namespace {

using namespace prueba;

std::string error_de(const Resultado<void>& r) { return r ? "" : r.error(); }

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Visto {
  std::string principal, segunda, reglas, tabla;
};

class SesionNm {
 public:
  explicit SesionNm(const LabNm& lab) : lab_(lab), carpeta_(lab.dato("casa") + "/.config/Duvanta") {}

  // `f` with the program's Sistema as the desktop program builds it, on a thread of "prueba".
  void como_usuario(const std::function<void(SistemaLinux&)>& f) const {
    const std::string casa = lab_.dato("casa");
    lab_.en_computadora_nm([&] {
      auto entorno = [&](const char* n) -> std::optional<std::string> {
        if (std::string(n) == "HOME") return casa;
        if (std::string(n) == "DUVANTA_TARJETAS_VIRTUALES") return "1";
        return std::nullopt;
      };
      SistemaLinux sistema(ejecutor_real(), reloj_real(), entorno, lanzar_proceso_visible, {.como_root = false});
      prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
      sistema.usar_eleccion(&eleccion_sistema);
      f(sistema);
    });
  }

  Visto ver() const {
    auto texto = [&](const std::string& orden) { return lab_.como_root(orden).texto; };
    return {texto("ip -4 route show default dev principal"), texto("ip -4 route show default dev segunda"),
            texto("ip -4 rule show table 9000"), texto("ip -4 route show table 9000")};
  }

  std::filesystem::path carpeta() const { return carpeta_; }

 private:
  const LabNm& lab_;
  std::filesystem::path carpeta_;
};

TEST(TarjetasNmEnLab, LosModosComoUsuarioCambianSoloLoAplicado) {
  NECESITA_LAB_NM();
  LabNm lab;
  SesionNm sesion(lab);
  const std::string perfil_principal = leer(lab.perfil("principal")), perfil_segunda = leer(lab.perfil("segunda"));
  const std::string gw1 = lab.dato("principal_gw"), ip2 = lab.dato("segunda_ip"), gw2 = lab.dato("segunda_gw");

  // Session on: the main adapter gets 5, the browser's no default route in the main table, its
  // address a source rule and table 9000 its network, its gateway and a last unreachable
  // route. No consent asked.
  sesion.como_usuario([&](SistemaLinux& s) {
    guardar_config(s.carpeta_ajustes(), {.tarjeta = "segunda", .principal = "principal"});
    EXPECT_EQ(s.nombre_so(), "linux");
    EXPECT_TRUE(s.tareas_listas());
    EXPECT_FALSE(s.permiso_de_red_negado());
    EXPECT_EQ(error_de(s.tarea_elevada_y_esperar(Modo::apagar)), "");
    EXPECT_EQ(error_de(s.tarea_elevada_y_esperar(Modo::encender)), "");
  });
  auto encendida = [&](const std::string& ip, const std::string& gw) {
    const std::string red = ip.substr(0, ip.rfind('.')) + ".0/24";
    const Visto v = sesion.ver();
    EXPECT_NE(v.principal.find("via " + gw1 + " proto dhcp src " + lab.dato("principal_ip") + " metric 5 "),
              std::string::npos)
        << v.principal;
    // The browser's adapter has its default route in its own table only.
    EXPECT_EQ(v.segunda, "") << v.segunda;
    EXPECT_EQ(v.reglas, "9000:\tfrom " + ip + " lookup 9000 proto static\n") << v.reglas;
    EXPECT_NE(v.tabla.find("default via " + gw + " dev segunda proto static"), std::string::npos) << v.tabla;
    EXPECT_NE(v.tabla.find(red + " dev segunda proto static scope link src " + ip + " \n"), std::string::npos)
        << v.tabla;
    EXPECT_NE(v.tabla.find("unreachable default proto static scope link metric 4294967295"), std::string::npos)
        << v.tabla;
  };
  encendida(ip2, gw2);
  // What the refresher checks agrees: nothing to set again.
  sesion.como_usuario([&](SistemaLinux& s) { EXPECT_EQ(s.revisar_salida("principal", "segunda"), RevisionSalida{}); });

  // The DHCP client still renews (the reapply restarted it) and the renewal keeps what was
  // applied.
  lab.esperar_renovacion();
  encendida(ip2, gw2);

  // A reconnection with a new lease brings the profile's values back: the refresher sees it
  // undone, and its "ajustar" sets it again for the new address.
  lab.nueva_concesion();
  sesion.como_usuario([&](SistemaLinux& s) {
    EXPECT_FALSE(s.revisar_salida("principal", "segunda").completa());
    EXPECT_EQ(error_de(s.tarea_elevada_y_esperar(Modo::ajustar)), "");
    EXPECT_EQ(s.revisar_salida("principal", "segunda"), RevisionSalida{});
  });
  encendida(lab.nueva_ip(), lab.nueva_gw());

  // Off: the browser's adapter is disconnected and nothing of ours stays.
  sesion.como_usuario([&](SistemaLinux& s) {
    s.tarea_elevada(Modo::apagar);
    EXPECT_EQ(leer_config_trabajador(s.carpeta_ajustes(), {})->ajustadas,
              (std::vector<std::string>{"principal", "segunda"}));
  });
  EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  const Visto apagada = sesion.ver();
  EXPECT_EQ(apagada.segunda + apagada.reglas + apagada.tabla, "");
  EXPECT_NE(apagada.principal.find(" metric 5 "), std::string::npos) << apagada.principal;

  // The saved profiles never changed.
  EXPECT_EQ(leer(lab.perfil("principal")), perfil_principal);
  EXPECT_EQ(leer(lab.perfil("segunda")), perfil_segunda);
}

// The user's profile has rules and routes of its own in the source table: they stay applied
// through a session, and when the adapter takes another role only ours go.
TEST(TarjetasNmEnLab, LoDelPerfilEnLaTablaQueda) {
  NECESITA_LAB_NM();
  LabNm lab;
  SesionNm sesion(lab);
  const std::string ip2 = lab.dato("segunda_ip"), gw2 = lab.dato("segunda_gw");
  auto propio = lab.como_root("nmcli connection modify segunda +ipv4.routes '192.168.50.0/24 " + gw2 +
                              " table=9000' +ipv4.routing-rules 'priority 8500 from 0.0.0.0/0 fwmark 0x99 table 9000' && "
                              "nmcli connection up segunda");
  ASSERT_EQ(propio.estado, 0) << propio.texto;
  const std::string regla_propia = "8500:\tfrom all fwmark 0x99 lookup 9000 proto static\n";
  const std::string ruta_propia = "192.168.50.0/24 via " + gw2 + " dev segunda proto static";
  ASSERT_TRUE(esperar_hasta([&] { return sesion.ver().tabla.find(ruta_propia) != std::string::npos; },
                            std::chrono::seconds(30)));
  auto ajustar = [&](const Config& config) {
    sesion.como_usuario([&](SistemaLinux& s) {
      guardar_config(s.carpeta_ajustes(), config);
      EXPECT_EQ(error_de(s.tarea_elevada_y_esperar(Modo::ajustar)), "");
    });
  };
  ajustar({.tarjeta = "segunda", .principal = "principal"});
  Visto v = sesion.ver();
  EXPECT_EQ(v.reglas, regla_propia + "9000:\tfrom " + ip2 + " lookup 9000 proto static\n");
  EXPECT_NE(v.tabla.find(ruta_propia), std::string::npos) << v.tabla;
  EXPECT_NE(v.tabla.find("default via " + gw2 + " dev segunda proto static"), std::string::npos) << v.tabla;
  // The other adapter is the browser's now: ours leave this one, its profile's stay.
  ajustar({.tarjeta = "principal", .principal = "segunda"});
  v = sesion.ver();
  EXPECT_NE(v.reglas.find(regla_propia), std::string::npos) << v.reglas;
  EXPECT_EQ(v.reglas.find("from " + ip2 + " "), std::string::npos) << v.reglas;
  EXPECT_NE(v.tabla.find(ruta_propia), std::string::npos) << v.tabla;
  EXPECT_EQ(v.tabla.find("default via " + gw2 + " dev segunda"), std::string::npos) << v.tabla;
}

// A new lease with another address, the device staying connected: the rule of the address it
// had stays while no link has it, and goes once one has.
TEST(TarjetasNmEnLab, LaReglaDeLaDireccionPasadaSigueMientrasNadieLaTiene) {
  NECESITA_LAB_NM();
  LabNm lab;
  SesionNm sesion(lab);
  const std::string ip2 = lab.dato("segunda_ip");
  auto ajustar = [&] {
    sesion.como_usuario([&](SistemaLinux& s) {
      guardar_config(s.carpeta_ajustes(), {.tarjeta = "segunda", .principal = "principal"});
      EXPECT_EQ(error_de(s.tarea_elevada_y_esperar(Modo::ajustar)), "");
      EXPECT_EQ(s.revisar_salida("principal", "segunda"), RevisionSalida{});
    });
  };
  const auto regla = [](const std::string& ip) { return "9000:\tfrom " + ip + " lookup 9000 proto static\n"; };
  ajustar();
  EXPECT_EQ(sesion.ver().reglas, regla(ip2));
  lab.otra_direccion();
  ajustar();
  EXPECT_EQ(sesion.ver().reglas, regla(ip2) + regla(lab.nueva_ip()));
  // Another link has the old address now.
  ASSERT_EQ(lab.como_root("ip addr add " + ip2 + "/32 dev lo").estado, 0);
  ajustar();
  EXPECT_EQ(sesion.ver().reglas, regla(lab.nueva_ip()));
  sesion.como_usuario([&](SistemaLinux& s) { EXPECT_EQ(error_de(s.tarea_elevada_y_esperar(Modo::apagar)), ""); });
  EXPECT_EQ(sesion.ver().reglas, "");
}

// The root worker, where it runs, changes what NetworkManager manages through it too: the
// same applied settings, no saved profile touched.
TEST(TarjetasNmEnLab, ElTrabajadorComoRootUsaNetworkManager) {
  NECESITA_LAB_NM();
  LabNm lab;
  const std::string perfil_segunda = leer(lab.perfil("segunda"));
  const Config config{.tarjeta = "segunda", .principal = "principal"};
  auto modo = [&](Modo m) {
    lab.en_computadora_nm(
        [&] {
          TrabajadorLinux t(ejecutor_real(), reloj_real(), leer_entorno_real);
          EXPECT_EQ(t.cambiar(m, config), Resultado<void>()) << nombre_modo(m);
        },
        false);
  };
  auto ver = [&](const std::string& orden) { return lab.como_root(orden).texto; };
  modo(Modo::apagar);
  EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  modo(Modo::encender);
  EXPECT_NE(ver("ip -4 route show default dev principal").find(" metric 5 "), std::string::npos);
  EXPECT_EQ(ver("ip -4 route show default dev segunda"), "");
  EXPECT_NE(ver("ip -4 route show table 9000").find("default via " + lab.dato("segunda_gw") + " dev segunda"),
            std::string::npos);
  EXPECT_EQ(ver("ip -4 rule show table 9000"), "9000:\tfrom " + lab.dato("segunda_ip") + " lookup 9000 proto static\n");
  modo(Modo::apagar);
  EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  EXPECT_EQ(ver("ip -4 rule show table 9000") + ver("ip -4 route show table 9000"), "");
  EXPECT_EQ(leer(lab.perfil("segunda")), perfil_segunda);
}


// The worker, as root, asks NetworkManager to switch on a device whose saved profile cannot
// be used on it (it names another hardware address): NetworkManager refuses the activation,
// and the session start says so instead of waiting for a connection that never comes.
TEST(TarjetasNmEnLab, UnaActivacionRechazadaLlegaAlInicio) {
  NECESITA_LAB_NM();
  LabNm lab(LabNm::Segunda::a_mano);
  ASSERT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  auto roto = lab.como_root("nmcli connection modify segunda ethernet.mac-address 02:00:00:00:00:99");
  ASSERT_EQ(roto.estado, 0) << roto.texto;
  CarpetaTemporal tmp;
  Resultado<SesionIniciada> iniciada = fallo("sin correr");
  Resultado<void> encendida = fallo("sin correr");
  lab.en_computadora_nm(
      [&] {
        SistemaLinux s(ejecutor_real(), reloj_real(),
                       [&](const char* n) -> std::optional<std::string> {
                         if (std::string(n) == "HOME") return tmp.ruta.string();
                         if (std::string(n) == "DUVANTA_TARJETAS_VIRTUALES") return "1";
                         return leer_entorno_real(n);
                       },
                       lanzar_proceso_visible,
                       {.programa = std::filesystem::path(DUVANTA_EXE), .como_root = true});
        Ajustes ajustes(tmp.ruta / "Duvanta");
        ASSERT_TRUE(ajustes.cambiar([](Config& c) { c = {.tarjeta = "segunda", .principal = "principal"}; }));
        s.usar_eleccion(&ajustes);
        EstadoCompartido estado;
        encendida = s.tarea_elevada_y_esperar(Modo::encender);
        iniciada = iniciar_sesion(estado, s, ajustes, reloj_real(), false);
      },
      false);
  EXPECT_EQ(encendida, Resultado<void>(fallo(texto_nm_encender("segunda"))));
  ASSERT_FALSE(iniciada);
  EXPECT_EQ(iniciada.error(), texto_nm_encender("segunda"));
  EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
}

// A user the policy does not give network control (here one without a desktop session, for
// whom it asks for an administrator): the page is told, and the modes stay with the worker.
TEST(TarjetasNmEnLab, SinControlDeRedSeAvisaYQuedaElTrabajador) {
  NECESITA_LAB_NM();
  LabNm lab;
  CarpetaTemporal casa;
  constexpr uid_t NADIE = 65534;
  ASSERT_EQ(chown(casa.ruta.c_str(), NADIE, NADIE), 0);
  bool listas = true, negado = false;
  lab.en_computadora_nm_como(NADIE, [&] {
    auto entorno = [&](const char* n) -> std::optional<std::string> {
      if (std::string(n) == "HOME") return casa.ruta.string();
      return std::nullopt;
    };
    SistemaLinux s(ejecutor_real(), reloj_real(), entorno, lanzar_proceso_visible, {.como_root = false});
    prueba::EleccionEnCarpeta eleccion_s{s.carpeta_ajustes()};
    s.usar_eleccion(&eleccion_s);
    guardar_config(s.carpeta_ajustes(), {.tarjeta = "segunda", .principal = "principal"});
    listas = s.tareas_listas();
    negado = s.permiso_de_red_negado();
  });
  EXPECT_FALSE(listas);
  EXPECT_TRUE(negado);
}

// A desktop where the second adapter's profile does not autoconnect (a second Wi-Fi, a
// phone): NetworkManager holds the device disconnected with its link up. The program's own
// session code, as "prueba", runs sessions from there: the adapter counts as off, each start
// activates it and leaves the kernel as a session needs it, each stop disconnects it. Two
// sessions in a row in one run; then, as after a program start with saved choices, the
// start-up rule (an adapter connected by hand stays, one a killed session left is switched
// off) and a third session.
TEST(EscritorioNmEnLab, SesionesDesdeLaTarjetaDesconectada) {
  NECESITA_LAB_NM();
  LabNm lab(LabNm::Segunda::a_mano);
  SesionNm sesion(lab);
  const std::string perfil_segunda = leer(lab.perfil("segunda"));
  ASSERT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  const std::string ip2 = lab.dato("segunda_ip"), gw2 = lab.dato("segunda_gw");
  // Read inside the computer from the session's own thread, as "prueba": the kernel's tables
  // and NetworkManager's device state need no rights to be read.
  auto aqui = [](const std::string& orden) {
    std::string texto;
    if (FILE* p = popen((orden + " 2>&1").c_str(), "re")) {
      char b[512];
      for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) texto.append(b, n);
      pclose(p);
    }
    return texto;
  };
  auto ver = [&] {
    return Visto{aqui("ip -4 route show default dev principal"), aqui("ip -4 route show default dev segunda"),
                 aqui("ip -4 rule show table 9000"), aqui("ip -4 route show table 9000")};
  };
  auto en_sesion = [&] {
    const Visto v = ver();
    EXPECT_NE(v.principal.find(" metric 5 "), std::string::npos) << v.principal;
    EXPECT_EQ(v.segunda, "") << v.segunda;
    EXPECT_EQ(v.reglas, "9000:\tfrom " + ip2 + " lookup 9000 proto static\n") << v.reglas;
    EXPECT_NE(v.tabla.find("default via " + gw2 + " dev segunda"), std::string::npos) << v.tabla;
    EXPECT_NE(v.tabla.find("unreachable default"), std::string::npos) << v.tabla;
  };
  auto parada = [&] {
    EXPECT_EQ(aqui("nmcli -g GENERAL.STATE device show segunda"), "30 (disconnected)\n");
    const Visto v = ver();
    EXPECT_EQ(v.segunda + v.reglas + v.tabla, "");
  };
  sesion.como_usuario([&](SistemaLinux& s) {
    guardar_config(s.carpeta_ajustes(), {.tarjeta = "segunda", .principal = "principal"});
    auto segunda = [&] {
      for (const auto& t : s.leer_tarjetas())
        if (t.nombre == "segunda") return std::optional(t.estado);
      return std::optional<EstadoTarjeta>();
    };
    // Link up with carrier, but no session can go out by it.
    EXPECT_EQ(segunda(), EstadoTarjeta::desconectada);
    Ajustes ajustes(s.carpeta_ajustes());
    EstadoCompartido estado;
    auto una_sesion = [&](const char* cual) {
      auto iniciada = iniciar_sesion(estado, s, ajustes, reloj_real(), false);
      ASSERT_TRUE(iniciada.has_value()) << cual << ": " << iniciada.error();
      EXPECT_EQ(iniciada->tarjeta.ip, ip2) << cual;
      EXPECT_EQ(segunda(), EstadoTarjeta::arriba) << cual;
      en_sesion();
      EXPECT_EQ(s.revisar_salida("principal", "segunda"), RevisionSalida{}) << cual;
      ASSERT_TRUE(detener_sesion(estado, s, Apagado::siempre).has_value()) << cual;
      parada();
      EXPECT_EQ(segunda(), EstadoTarjeta::desconectada) << cual;
    };
    una_sesion("first session");
    una_sesion("second session");
    // The user connects it by hand; a start with the choices saved leaves it alone.
    EXPECT_NE(aqui("nmcli connection up segunda").find("successfully activated"), std::string::npos);
    apagar_tarjeta_sin_sesion(s, ajustes.leer());
    EXPECT_EQ(aqui("nmcli -g GENERAL.STATE device show segunda"), "100 (connected)\n");
    // A start after a program killed mid-session switches it off, and a session follows.
    IdentidadProceso muerto = identidad_propia();
    muerto.pid = 0x7ffffff0;
    ASSERT_TRUE(anotar_sesion(s.carpeta_sesion(), {"segunda", muerto}));
    apagar_tarjeta_sin_sesion(s, ajustes.leer());
    parada();
    una_sesion("session after a start-up");
  });
  EXPECT_EQ(leer(lab.perfil("segunda")), perfil_segunda);
}

// The worker asks polkit what NetworkManager's policy answers for the program that called it:
// the active desktop user may control the network, a user the policy does not give it to may
// not (polkit would ask for an administrator), and a process that is gone has no answer. The
// worker refuses the second one's change of adapters NetworkManager manages.
TEST(TarjetasNmEnLab, ElPermisoDeRedEsElDelProcesoQueLlama) {
  NECESITA_LAB_NM();
  LabNm lab;
  auto proceso_de = [&](const std::string& prefijo) {
    return static_cast<uint32_t>(std::stoul(lab.como_root(prefijo + " sh -c 'sleep 60 >/dev/null 2>&1 & echo $!'").texto));
  };
  const uint32_t de_prueba = proceso_de("setpriv --reuid=" + lab.dato("usuario_id") + " --regid=" +
                                        lab.dato("usuario_id") + " --clear-groups");
  const uint32_t de_nadie = proceso_de("setpriv --reuid=65534 --regid=65534 --clear-groups");
  PermisoNm prueba = PermisoNm::desconocido, nadie = PermisoNm::desconocido, ido = PermisoNm::si;
  Resultado<void> para_prueba, para_nadie, sin_gestionadas = fallo("no preguntado");
  int preguntas = 0;
  lab.en_computadora_nm(
      [&] {
        prueba = permiso_red_de_proceso(de_prueba);
        nadie = permiso_red_de_proceso(de_nadie);
        ido = permiso_red_de_proceso(0x7ffffff0);
        // What the worker decides with it, where NetworkManager manages the adapters.
        auto nm = ClienteNm::conectar();
        ASSERT_TRUE(nm);
        const Config config{.tarjeta = "segunda", .principal = "principal"};
        para_prueba = negado_por_nm(*nm, config, [&] { return permiso_red_de_proceso(de_prueba); });
        para_nadie = negado_por_nm(*nm, config, [&] { return permiso_red_de_proceso(de_nadie); });
        sin_gestionadas = negado_por_nm(*nm, {.tarjeta = "ninguna"}, [&] { return ++preguntas, PermisoNm::no; });
      },
      false);
  kill(static_cast<pid_t>(de_prueba), SIGKILL);
  kill(static_cast<pid_t>(de_nadie), SIGKILL);
  EXPECT_EQ(prueba, PermisoNm::si);
  EXPECT_EQ(nadie, PermisoNm::autenticar);
  EXPECT_EQ(ido, PermisoNm::desconocido);
  EXPECT_EQ(para_prueba, Resultado<void>());
  EXPECT_EQ(para_nadie, Resultado<void>(fallo(texto_red_negada("segunda"))));
  EXPECT_EQ(sin_gestionadas, Resultado<void>());
  EXPECT_EQ(preguntas, 0);
}

// The same decision on the way a user really gets it: a program of "prueba" runs the worker
// through the real pkexec, which polkitd lets through (this program's policy), and the
// worker, as root, asks polkitd about that program. With a site rule that refuses the user
// NetworkManager's network control (a kiosk, a child's account), the worker switches
// nothing and answers NetworkManager's refusal; without it, the same run switches the
// adapter on.
TEST(TarjetasNmEnLab, PorPkexecElTrabajadorNoHaceLoQueNetworkManagerNiega) {
  NECESITA_LAB_NM();
  LabNm lab(LabNm::Segunda::a_mano);
  ASSERT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  const std::string uid = lab.dato("usuario_id");
  // A consent's copy: the built program in a folder of root's with a record naming the user.
  CarpetaTemporal tmp;
  ASSERT_EQ(chmod(tmp.ruta.c_str(), 0755), 0);
  const auto copia = tmp.ruta / "libexec" / "duvanta";
  std::filesystem::create_directories(copia.parent_path());
  std::filesystem::copy_file(DUVANTA_EXE, copia);
  ASSERT_EQ(chmod(copia.c_str(), 0755), 0);
  std::ofstream(copia.parent_path() / "usuarios") << uid << "\n";
  std::ofstream(lab.acciones() / "org.duvanta.tarjetas.policy") << politica_polkit(copia);
  const auto salidas = tmp.ruta / "salidas";
  std::filesystem::create_directories(salidas);
  ASSERT_EQ(chown(salidas.c_str(), static_cast<uid_t>(std::stoul(uid)), 0), 0);
  // pkexec gives the worker a bare environment: the lab's links are listed by root's file.
  ASSERT_EQ(lab.como_root("mkdir -p /run/duvanta && touch " + std::string(MARCA_TARJETAS_VIRTUALES)).estado, 0);
  auto esperar = [&](const std::string& que, const std::string& orden) {
    for (int i = 0; i < 200; ++i) {
      if (lab.como_prueba(orden).estado == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "polkitd did not come to " << que;
    return false;
  };
  ASSERT_TRUE(esperar("know the worker's actions", "pkaction --action-id org.duvanta.tarjetas.encender"));
  const auto control = "pkcheck --action-id org.freedesktop.NetworkManager.network-control --process $$";

  struct Respuesta {
    int estado;
    std::optional<Resultado<RespuestaTrabajador>> respuesta;
  };
  auto encender = [&] {
    const Config config{.tarjeta = "segunda", .principal = "principal"};
    std::ofstream(tmp.ruta / "peticion") << codificar_peticion_trabajador({Modo::encender, config}) << "\n";
    auto r = lab.como_prueba("pkexec " + copia.string() + " --encender <" + (tmp.ruta / "peticion").string() + " >" +
                             (salidas / "salida").string());
    return Respuesta{r.estado, decodificar_respuesta_trabajador(leer(salidas / "salida"))};
  };

  const auto regla = lab.reglas() / "40-kiosko.rules";
  std::ofstream(regla) << "polkit.addRule(function(action, subject) {\n"
                          "  if (action.id == \"org.freedesktop.NetworkManager.network-control\" &&\n"
                          "      subject.user == \"prueba\") return polkit.Result.NO;\n"
                          "});\n";
  ASSERT_TRUE(esperar("refuse the user network control", "! " + std::string(control)));
  auto negada = encender();
  EXPECT_EQ(negada.estado, 1);
  EXPECT_EQ(negada.respuesta, std::optional(Resultado<RespuestaTrabajador>(fallo(texto_red_negada("segunda")))));
  EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
  EXPECT_EQ(lab.como_root("ip -4 rule show table 9000").texto, "");

  std::filesystem::remove(regla);
  ASSERT_TRUE(esperar("give the user network control again", control));
  auto hecha = encender();
  EXPECT_EQ(hecha.estado, 0);
  ASSERT_TRUE(hecha.respuesta);
  EXPECT_TRUE(*hecha.respuesta) << hecha.respuesta->error();
  EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "100 (connected)");
}

// A system bus that takes the connection and never answers: the client gives up within its
// limit instead of hanging the page or the worker.
TEST(ClienteNmSinRespuesta, ElBusCalladoSeAbandona) {
  CarpetaTemporal carpeta;
  const auto ruta = carpeta.ruta / "bus";
  const int oyente = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::snprintf(dir.sun_path, sizeof dir.sun_path, "%s", ruta.c_str());
  ASSERT_EQ(bind(oyente, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(listen(oyente, 4), 0);
  const char* antes = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string guardada = antes ? antes : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + ruta.string()).c_str(), 1);
  EXPECT_EQ(ClienteNm::conectar(), nullptr);
  if (antes) setenv("DBUS_SYSTEM_BUS_ADDRESS", guardada.c_str(), 1);
  else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  close(oyente);
}

}  // namespace
}  // namespace duvanta
