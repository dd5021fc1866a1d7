// Adapters in the network lab: the inventory from the kernel, the elevated worker as a real
// process run as root for a test user, and the checked switch-on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "aplicacion/comandos.hpp"
#include "aplicacion/estado.hpp"
#include "fakes/shell_grabador.hpp"
#include "aplicacion/ajustes.hpp"
#include "fakes/eleccion_en_carpeta.hpp"
#include "fakes/bus_privado.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"
#include "fakes/reloj_falso.hpp"
#include "lab/lab.hpp"
#include "lib/config.hpp"
#include "lib/trabajador/peticion.hpp"
#include "lib/posix.hpp"
#include "lib/reloj.hpp"
#include "main/arranque.hpp"
#include "plataforma/sistema_linux.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/inventario.hpp"
#include "tarjetas/nombres_enlace.hpp"
#include "tarjetas/origen_linux.hpp"
#include "tarjetas/polkit_linux.hpp"
#include "tarjetas/trabajador_linux.hpp"

extern char** environ;

namespace duvanta {
namespace {

using namespace prueba;

std::string salida_de(const std::string& orden) {
  std::string texto;
  if (FILE* p = popen(orden.c_str(), "r")) {
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) texto.append(b, n);
    pclose(p);
  }
  return texto;
}

// The lab computer as the tests see it.
struct Computadora {
  Lab& lab;
  // "5" for "default via 10.1.0.1 dev principal metric 5"; "" without a default route.
  std::string metrica(const std::string& enlace) const {
    std::string r = salida_de("ip -n " + lab.dato("ns_pc") + " route show default dev " + enlace);
    auto pos = r.find("metric ");
    if (r.empty()) return "";
    return pos == std::string::npos ? "0" : r.substr(pos + 7, r.find_first_of(" \n", pos + 7) - pos - 7);
  }
  // The source rules of the browser's adapter ("from 10.2.0.2" each), and the table's routes.
  std::string reglas() const {
    std::string r = salida_de("ip -n " + lab.dato("ns_pc") + " rule show table " + std::to_string(TABLA_ORIGEN));
    std::string todas;
    for (size_t p = r.find("from "); p != std::string::npos; p = r.find("from ", p + 1))
      todas += r.substr(p, r.find(' ', p + 5) - p) + ";";
    return todas;
  }
  std::string tabla() const {
    return salida_de("ip -n " + lab.dato("ns_pc") + " route show table " + std::to_string(TABLA_ORIGEN));
  }
  bool arriba(const std::string& enlace) const {
    return salida_de("ip -n " + lab.dato("ns_pc") + " -o link show dev " + enlace).find("state UP") !=
           std::string::npos;
  }
  // The link's default route with metric m, and no other (the new one first, so the
  // network service never sees the link without one).
  void poner_metrica(const std::string& enlace, const std::string& gw, int m) const {
    const std::string metrica = "metric " + std::to_string(m);
    ASSERT_TRUE(lab.en("ns_pc", "sh -c 'ip route replace default via " + gw + " dev " + enlace + " " + metrica +
                                    " && ip route show default dev " + enlace + " | grep -vw \"" + metrica +
                                    "\" | while read -r r; do ip route del $r dev " + enlace + "; done'"));
    ASSERT_EQ(this->metrica(enlace), std::to_string(m));
  }
};

SistemaLinux sistema_de_lab(const std::filesystem::path& resolv, Reloj& reloj = reloj_real()) {
  auto entorno = [](const char* n) -> std::optional<std::string> {
    if (std::string(n) == "DUVANTA_TARJETAS_VIRTUALES") return "1";
    return leer_entorno_real(n);
  };
  return SistemaLinux(ejecutor_real(), reloj, entorno, lanzar_proceso_visible,
                      {.dns = {.resolv_conf = resolv, .servicios = false},
                       .programa = std::filesystem::path(DUVANTA_EXE),
                       .como_root = true});
}

TEST(TarjetasEnLab, ElInventarioListaAmbasConLaPrincipalPrimero) {
  NECESITA_LAB();
  Lab lab;
  CarpetaTemporal tmp;
  // A name server on each adapter's network, a loopback stub (never reachable through an
  // adapter) and one elsewhere, reachable through any adapter with a gateway.
  std::ofstream(tmp.ruta / "resolv.conf")
      << "# lab\nnameserver 10.2.0.1\nnameserver 127.0.0.53\nnameserver 10.1.0.1\nnameserver 8.8.8.8\n";
  auto sistema = sistema_de_lab(tmp.ruta / "resolv.conf");
  prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
  sistema.usar_eleccion(&eleccion_sistema);
  std::vector<Tarjeta> tarjetas, sin_opcion, con_segunda_apagada, sin_cable;
  uint32_t indice_principal = 0, indice_segunda = 0;
  lab.en_computadora([&] {
    indice_principal = if_nametoindex("principal");
    indice_segunda = if_nametoindex("segunda");
    tarjetas = inventario_tarjetas(sistema);
    SistemaLinux fisicas(ejecutor_real(), reloj_real(), [](const char*) { return std::nullopt; },
                         lanzar_proceso_visible, {.dns = {.servicios = false}});
    prueba::EleccionEnCarpeta eleccion_fisicas{fisicas.carpeta_ajustes()};
    fisicas.usar_eleccion(&eleccion_fisicas);
    sin_opcion = fisicas.leer_tarjetas();
    // The far end gone: switched on, no carrier.
    ASSERT_TRUE(lab.en("ns_internet", "ip link set gw1 down"));
    // The kernel settles the operational state a moment later.
    ASSERT_TRUE(esperar_hasta([&] {
      return salida_de("ip -n " + lab.dato("ns_pc") + " -o link show dev principal").find("state UP") ==
             std::string::npos;
    }, std::chrono::seconds(10)));
    sin_cable = inventario_tarjetas(sistema);
    ASSERT_TRUE(lab.en("ns_internet", "ip link set gw1 up"));
    ASSERT_TRUE(lab.en("ns_pc", "ip link set segunda down"));
    con_segunda_apagada = inventario_tarjetas(sistema);
  });
  const std::vector<Tarjeta> esperadas = {
      {"principal", "veth", "10.1.0.2", "10.1.0.1", {"10.1.0.1", "8.8.8.8"}, 5, true, EstadoTarjeta::arriba, indice_principal},
      {"segunda", "veth", "10.2.0.2", "10.2.0.1", {"10.2.0.1", "8.8.8.8"}, 9000, false, EstadoTarjeta::arriba, indice_segunda},
  };
  EXPECT_EQ(tarjetas, esperadas);
  EXPECT_TRUE(sin_opcion.empty());  // veths are virtual unless the lab opts them in
  auto principal = std::ranges::find(sin_cable, "principal", &Tarjeta::nombre);
  ASSERT_NE(principal, sin_cable.end());
  EXPECT_EQ(principal->estado, EstadoTarjeta::desconectada);
  ASSERT_EQ(con_segunda_apagada.size(), 2u);
  // Switched off: no route, so no gateway, metric 9999, and listed last; the name server on
  // its own network stays its own.
  EXPECT_EQ(con_segunda_apagada[1],
            (Tarjeta{"segunda", "veth", "10.2.0.2", "", {"10.2.0.1"}, 9999, false, EstadoTarjeta::apagada, indice_segunda}));
}

TEST(TarjetasEnLab, ServidoresDeNombresDelServicioQueCorreOResolvConf) {
  NECESITA_LAB();
  if (!BusPrivado::disponible()) OMITIR("needs dbus-daemon (scripts/dependencias.sh installs it)");
  Lab lab;
  CarpetaTemporal tmp;
  std::ofstream(tmp.ruta / "resolv.conf") << "nameserver 10.1.0.1\nnameserver 8.8.8.8\n";
  int principal = 0, segunda = 0;
  lab.en_computadora([&] {
    principal = static_cast<int>(if_nametoindex("principal"));
    segunda = static_cast<int>(if_nametoindex("segunda"));
  });
  ASSERT_TRUE(principal > 0 && segunda > 0);
  using Lista = std::vector<std::string>;
  struct Caso {
    const char* nombre;
    bool resolved, network_manager;
    Lista principal, segunda;
  };
  const Caso casos[] = {
      // Per link, and resolved's global server on the second adapter's network goes to it;
      // resolv.conf is not read.
      {"resolved", true, false, {"10.1.0.53"}, {"10.2.0.53", "10.2.0.1"}},
      // It manages only the second adapter; the main one falls back to resolv.conf.
      {"network manager", false, true, {"10.1.0.1", "8.8.8.8"}, {"10.2.0.99"}},
      {"neither", false, false, {"10.1.0.1", "8.8.8.8"}, {"8.8.8.8"}},
  };
  for (const auto& c : casos) {
    BusPrivado bus;
    auto r = c.resolved ? resolved_falso(bus.direccion, {{0, "10.2.0.1"}, {principal, "10.1.0.53"},
                                                          {segunda, "10.2.0.53"}, {segunda, "fd00::53"}})
                        : nullptr;
    auto nm = c.network_manager ? network_manager_falso(bus.direccion, {{"segunda", {true, Lista{"10.2.0.99"}}}})
                                : nullptr;
    SistemaLinux sistema(ejecutor_real(), reloj_real(), [](const char* n) -> std::optional<std::string> {
      if (std::string(n) == "DUVANTA_TARJETAS_VIRTUALES") return "1";
      return std::nullopt;
    }, lanzar_proceso_visible, {.dns = {.resolv_conf = tmp.ruta / "resolv.conf", .bus = bus.direccion}});
    prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
    sistema.usar_eleccion(&eleccion_sistema);
    std::vector<Tarjeta> tarjetas;
    lab.en_computadora([&] { tarjetas = sistema.leer_tarjetas(); });
    ASSERT_EQ(tarjetas.size(), 2u) << c.nombre;
    EXPECT_EQ(tarjetas[0].nombre, "principal");
    EXPECT_EQ(tarjetas[0].dns, c.principal) << c.nombre;
    EXPECT_EQ(tarjetas[1].dns, c.segunda) << c.nombre;
  }
}

// A pkexec after the one consent. The installer runs as root for the test user, with its
// input (the program) as given. A switch mode is recorded, held until the file "soltar"
// appears beside it, then run as root with a bare environment and PKEXEC_UID inside the lab
// computer (whose user database names the test user); only root could add the lab's veth
// opt-in and the `ip` below, which the real pkexec never passes on.
constexpr const char* PKEXEC_LAB = R"SH(#!/bin/sh
aqui=$(dirname "$0")
[ "$1" = /bin/sh ] && PKEXEC_UID=@UID@ exec "$@"
printf '%s\n' "$*" >>"$aqui/registro"
while [ ! -e "$aqui/soltar" ]; do sleep 0.05; done
exec ip netns exec @NS@ env -i PKEXEC_UID=@UID@ DUVANTA_TARJETAS_VIRTUALES=1 PATH="$aqui/bin:/usr/sbin:/usr/bin:/sbin:/bin" "$@"
)SH";

// The worker's `ip`: records its arguments ("ip.log") and the descriptors it was given
// besides nothing else ("descriptores.log", one list a call), then runs the real one; with
// "rechazar_ip" beside them it answers as the kernel does to a refused change.
constexpr const char* IP_LAB = R"SH(#!/bin/sh
aqui=$(dirname "$0")/..
printf '%s\n' "$*" >>"$aqui/ip.log"
[ -e "$aqui/rechazar_ip" ] && { echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2; }
python3 -c '
import os
def abierto(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False
print([fd for fd in range(1024) if abierto(fd)])' >>"$aqui/descriptores.log"
exec @IP@ "$@"
)SH";

void reemplazar(std::string& texto, const std::string& marca, const std::string& valor) {
  for (auto p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + valor.size()))
    texto.replace(p, marca.size(), valor);
}

// The installed worker: the consent, through the stand-in pkexec, installs a root-owned
// program (the built one) for the test user into test folders.
struct Trabajador : ::testing::Test {
  void SetUp() override {
    NECESITA_LAB();
    lab = std::make_unique<Lab>();
    lab->arrancar_servicio_red();
    carpeta = std::filesystem::path(lab->dato("casa")) / ".config" / "Duvanta";
    uid = static_cast<uid_t>(std::stoul(lab->dato("usuario_id")));
    chmod(tmp.ruta.c_str(), 0755);
    rutas = {.carpeta_copia = tmp.ruta / "libexec", .carpeta_politica = tmp.ruta / "acciones",
             .pkexec = (tmp.ruta / "pkexec").string()};
    std::string guion = PKEXEC_LAB;
    reemplazar(guion, "@NS@", lab->dato("ns_pc"));
    reemplazar(guion, "@UID@", lab->dato("usuario_id"));
    std::ofstream(rutas.pkexec) << guion;
    chmod(rutas.pkexec.c_str(), 0755);
    std::filesystem::create_directories(tmp.ruta / "bin");
    std::string ip = IP_LAB;
    std::string real = salida_de("command -v ip");
    reemplazar(ip, "@IP@", real.substr(0, real.find('\n')));
    std::ofstream(tmp.ruta / "bin" / "ip") << ip;
    chmod((tmp.ruta / "bin" / "ip").c_str(), 0755);
    std::ofstream(tmp.ruta / "soltar") << "";
    imagen = tmp.ruta / "duvanta";
    std::filesystem::copy_file(DUVANTA_EXE, imagen);
    chmod(imagen.c_str(), 0755);
    auto instalado = app(reloj_real(), imagen).preparar();
    ASSERT_EQ(instalado, Resultado<void>());
  }
  // The desktop program: the test user's, not root, so the switch modes go through pkexec
  // and the copy.
  SistemaLinux app(Reloj& reloj, const std::filesystem::path& programa, std::optional<std::filesystem::path> xdg = {}) {
    const std::string casa = lab->dato("casa");
    auto entorno = [casa, xdg](const char* n) -> std::optional<std::string> {
      if (std::string(n) == "HOME") return casa;
      if (xdg && std::string(n) == "XDG_CONFIG_HOME") return xdg->string();
      return std::nullopt;
    };
    return SistemaLinux(ejecutor_real(), reloj, entorno, lanzar_proceso_visible,
                        {.elevacion = rutas, .programa = programa, .usuario = uid, .como_root = false});
  }
  // The user's settings folder and file, created as that user would have them.
  void escribir_config(const Config& c) {
    std::filesystem::create_directories(carpeta);
    guardar_config(carpeta, c);
    for (auto p : {carpeta.parent_path(), carpeta, ruta_config(carpeta)}) ASSERT_EQ(chown(p.c_str(), uid, uid), 0);
  }
  // The installed copy as pkexec starts it: root, a bare environment, PKEXEC_UID, the
  // request for the settings in the user's folder on its input; descriptor 9 left open to
  // it. Answers its exit status; its standard output is kept in `salida`, its standard error
  // in `errores`.
  int correr(const std::vector<std::string>& argumentos) {
    PeticionTrabajador peticion{Modo::ajustar, cargar_config(carpeta)};
    for (Modo m : MODOS)
      if (argumentos.size() == 1 && argumentos[0] == "--" + std::string(nombre_modo(m))) peticion.modo = m;
    std::ofstream(tmp.ruta / "peticion") << codificar_peticion_trabajador(peticion) << "\n";
    std::string orden = "ip netns exec " + lab->dato("ns_pc") + " env -i PKEXEC_UID=" + std::to_string(uid) +
                        " DUVANTA_TARJETAS_VIRTUALES=1 PATH=" + (tmp.ruta / "bin").string() +
                        ":/usr/sbin:/usr/bin:/sbin:/bin " + rutas.copia().string();
    for (const auto& a : argumentos) orden += " '" + a + "'";
    orden += " <" + (tmp.ruta / "peticion").string() + " 9<" + imagen.string() + " >" + (tmp.ruta / "salida").string() +
             " 2>" + (tmp.ruta / "errores").string();
    const int estado = std::system(orden.c_str());
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }
  int correr(Modo modo) { return correr({"--" + std::string(nombre_modo(modo))}); }
  // The adapters the last run said it fixed.
  std::vector<std::string> ajustadas() {
    auto r = decodificar_respuesta_trabajador(leer("salida"));
    return r && *r ? (*r)->ajustadas : std::vector<std::string>{"sin respuesta"};
  }
  static std::string leer_archivo(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string leer(const std::string& nombre) {
    std::ifstream f(tmp.ruta / nombre);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  uid_t dueno(const std::filesystem::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }

  std::unique_ptr<Lab> lab;
  CarpetaTemporal tmp;
  RutasElevacion rutas;
  std::filesystem::path imagen;
  std::filesystem::path carpeta;
  uid_t uid = 0;
};

TEST_F(Trabajador, CadaModoCambiaElKernelYRespondeLasAjustadas) {
  Computadora pc{*lab};
  pc.poner_metrica("principal", "10.1.0.1", 100);
  pc.poner_metrica("segunda", "10.2.0.1", 50);
  struct Paso {
    Modo modo;
    Config config;
    std::string principal, segunda;  // metrics afterwards ("" = no route)
    bool segunda_arriba;
    std::vector<std::string> ajustadas;
    std::string reglas;  // source rules of the second adapter afterwards
  };
  const Paso pasos[] = {
      // The second adapter's default route moves to its own table.
      {Modo::ajustar, {"segunda", "principal", {}, "firefox"}, "5", "", true, {"principal", "segunda"}, "from 10.2.0.2;"},
      {Modo::apagar, {"segunda", "principal", {"principal", "segunda"}, ""}, "5", "", false, {"principal", "segunda"}, ""},
      // Up again: the network service puts its route back in the main table with metric 50; the
      // worker moves it.
      {Modo::encender, {"segunda", "principal", {"principal", "segunda"}, ""}, "5", "", true, {"principal", "segunda"}, "from 10.2.0.2;"},
      // The main adapter is no longer chosen: its metric goes back to the default.
      {Modo::ajustar, {"segunda", "", {"principal", "segunda"}, ""}, "1024", "", true, {"segunda"}, "from 10.2.0.2;"},
      // Off again: no rule and no route of ours is left.
      {Modo::apagar, {"segunda", "", {"segunda"}, ""}, "1024", "", false, {"segunda"}, ""},
  };
  for (const auto& p : pasos) {
    escribir_config(p.config);
    ASSERT_EQ(correr(p.modo), 0);
    const std::string modo(nombre_modo(p.modo));
    EXPECT_EQ(pc.metrica("principal"), p.principal) << modo;
    EXPECT_EQ(pc.metrica("segunda"), p.segunda) << modo;
    EXPECT_EQ(pc.arriba("segunda"), p.segunda_arriba) << modo;
    EXPECT_EQ(pc.reglas(), p.reglas) << modo;
    if (p.segunda_arriba) {
      EXPECT_NE(pc.tabla().find("default via 10.2.0.1 dev segunda"), std::string::npos) << pc.tabla();
      EXPECT_NE(pc.tabla().find("unreachable default"), std::string::npos) << pc.tabla();
    } else {
      EXPECT_EQ(pc.tabla(), "") << modo;
    }
    EXPECT_EQ(ajustadas(), p.modo == Modo::apagar ? std::vector<std::string>{} : p.ajustadas) << modo;
    EXPECT_EQ(cargar_config(carpeta), p.config) << modo;
  }
}

// Rules and routes of others in the source table, one rule and one route of exactly our
// shape among them, live through a whole session: only ours come and go.
TEST_F(Trabajador, LasReglasYRutasAjenasDeLaTablaQuedan) {
  ASSERT_TRUE(lab->en("ns_pc", "sh -c 'ip rule add priority 9000 from 10.2.0.2 table 9000 protocol static && "
                               "ip rule add priority 8500 fwmark 0x99 table 9000 && "
                               "ip route add 192.168.50.0/24 via 10.1.0.1 dev principal table 9000 proto static && "
                               "ip route add unreachable default metric 4294967295 table 9000 proto static'"));
  const std::string n = "ip -n " + lab->dato("ns_pc");
  const std::string reglas_ajenas = "8500:\tfrom all fwmark 0x99 lookup 9000\n9000:\tfrom 10.2.0.2 lookup 9000 proto static\n";
  const auto rutas_ajenas_quedan = [&](const char* paso) {
    EXPECT_EQ(salida_de(n + " route show table 9000 proto static"),
              "unreachable default metric 4294967295 \n192.168.50.0/24 via 10.1.0.1 dev principal \n")
        << paso;
  };
  escribir_config({"segunda", "principal", {}, ""});
  ASSERT_EQ(correr(Modo::encender), 0);
  // Ours beside them, each once.
  const std::string reglas_en_sesion = reglas_ajenas + "9000:\tfrom 10.2.0.2 lookup 9000 proto 77\n";
  EXPECT_EQ(salida_de(n + " rule show table 9000"), reglas_en_sesion);
  rutas_ajenas_quedan("on");
  const auto nuestras = salida_de(n + " route show table 9000 proto 77");
  EXPECT_EQ(nuestras,
            "default via 10.2.0.1 dev segunda \nunreachable default metric 4294967295 \n"
            "10.2.0.0/24 dev segunda scope link src 10.2.0.2 \n");
  ASSERT_EQ(correr(Modo::ajustar), 0);
  EXPECT_EQ(salida_de(n + " rule show table 9000"), reglas_en_sesion);
  EXPECT_EQ(salida_de(n + " route show table 9000 proto 77"), nuestras);
  rutas_ajenas_quedan("adjusted");
  ASSERT_EQ(correr(Modo::apagar), 0);
  EXPECT_EQ(salida_de(n + " rule show table 9000"), reglas_ajenas);
  rutas_ajenas_quedan("off");
  EXPECT_EQ(salida_de(n + " route show table 9000 proto 77"), "");
}

// Everything of the lab computer's that a worker could change.
std::string estado_kernel(const Lab& lab) {
  const std::string n = "ip -n " + lab.dato("ns_pc");
  return salida_de(n + " -o link show") + salida_de(n + " route show table all") +
         salida_de(n + " -6 route show table all") + salida_de(n + " rule show");
}

// Whether some recorded `ip` run got `nombre` as one of its arguments.
bool algun_ip_recibio(const std::string& registro, const std::string& nombre) {
  std::istringstream lineas(registro);
  for (std::string linea; std::getline(lineas, linea);) {
    std::istringstream palabras(linea);
    for (std::string p; palabras >> p;)
      if (p == nombre) return true;
  }
  return false;
}

// Names that are not adapters of this computer: loopback and a VPN-like link (which the
// inventory does not list, whatever its opt-in), and names no link can have. A refused one
// changes nothing and runs nothing; an adapter recorded as adjusted that is not listed is
// left alone while the rest goes on.
TEST_F(Trabajador, SoloActuaSobreTarjetasListadasConNombresValidos) {
  Computadora pc{*lab};
  ASSERT_TRUE(lab->en("ns_pc", "sh -c 'ip tuntap add dev vpn0 mode tun && ip addr add 10.9.0.2/24 dev vpn0 && "
                               "ip link set vpn0 up && ip route add default dev vpn0 metric 7000'"));
  enum Campo { tarjeta, principal, ajustadas };
  struct Nombre {
    std::string nombre;
    bool valido;
  };
  const Nombre nombres[] = {{"lo", true}, {"vpn0", true}, {"-x", false}, {"a/b", false}, {"abcdefghijklmnop", false}};
  for (const auto& [nombre, valido] : nombres) {
    for (Campo campo : {tarjeta, principal, ajustadas}) {
      for (Modo modo : MODOS) {
        const std::string caso = nombre + " " + std::to_string(campo) + " " + std::string(nombre_modo(modo));
        Config config{"segunda", "principal", {"principal", "segunda"}, ""};
        if (campo == tarjeta) config.tarjeta = nombre;
        if (campo == principal) config.principal = nombre;
        if (campo == ajustadas) config.ajustadas.push_back(nombre);
        escribir_config(config);
        std::filesystem::remove(tmp.ruta / "ip.log");
        const std::string antes = estado_kernel(*lab);
        const int codigo = correr(modo);
        if (campo == ajustadas && valido) {
          // Left alone: the run goes on for the listed adapters.
          EXPECT_EQ(codigo, 0) << caso << ": " << leer("errores");
          EXPECT_FALSE(algun_ip_recibio(leer("ip.log"), nombre)) << caso;
          EXPECT_EQ(pc.metrica("vpn0"), "7000") << caso;
          if (modo != Modo::apagar) {
            EXPECT_EQ(Trabajador::ajustadas(), (std::vector<std::string>{"principal", "segunda"})) << caso;
          } else {
            ASSERT_EQ(correr(Modo::encender), 0) << leer("errores");  // the adapter back on for the next case
          }
          continue;
        }
        EXPECT_EQ(codigo, 1) << caso;
        const std::string error = valido ? texto_no_listada(nombre) : texto_nombre_invalido(nombre);
        EXPECT_EQ(leer("errores"), error + "\n") << caso;
        EXPECT_EQ(leer("ip.log"), "") << caso;
        EXPECT_EQ(estado_kernel(*lab), antes) << caso;
        EXPECT_EQ(cargar_config(carpeta), config) << caso;
      }
    }
  }
  ASSERT_TRUE(lab->en("ns_pc", "ip link del vpn0"));
}

// The worker takes its one mode switch alone, and runs only for the user who consented.
TEST_F(Trabajador, UnSoloArgumentoYSoloParaQuienDioPermiso) {
  escribir_config({"segunda", "principal", {}, ""});
  const std::string antes = estado_kernel(*lab);
  struct Caso {
    std::vector<std::string> argumentos;
    int codigo;
    std::string error;
  };
  const Caso casos[] = {
      {{"--apagar", "--encender"}, 2, std::string(TEXTO_UN_SOLO_MODO)},
      {{"--apagar", "x"}, 2, std::string(TEXTO_UN_SOLO_MODO)},
      {{"x", "--ajustar"}, 2, std::string(TEXTO_UN_SOLO_MODO)},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(correr(c.argumentos), c.codigo) << c.argumentos[1];
    EXPECT_EQ(leer("errores"), c.error + "\n");
  }
  // Another user of the computer, who never consented ("nobody").
  uid = 65534;
  EXPECT_EQ(correr(Modo::apagar), 1);
  EXPECT_EQ(leer("errores"), "El usuario «nobody» no dio su permiso para cambiar las tarjetas de red en este equipo.\n");
  EXPECT_EQ(leer("ip.log"), "");
  EXPECT_EQ(estado_kernel(*lab), antes);
  EXPECT_TRUE(Computadora{*lab}.arriba("segunda"));
}

// What the worker runs gets its three standard descriptors and nothing else, though the
// worker itself was handed another.
TEST_F(Trabajador, LosHijosSoloRecibenLosTresDescriptoresEstandar) {
  escribir_config({"segunda", "principal", {}, ""});
  ASSERT_EQ(correr(Modo::ajustar), 0) << leer("errores");
  const std::string listas = leer("descriptores.log");
  ASSERT_NE(listas, "");
  std::istringstream lineas(listas);
  for (std::string linea; std::getline(lineas, linea);) EXPECT_EQ(linea, "[0, 1, 2]");
}

// Runs never overlap: while the lock is held, a worker waits on it, having run nothing, and
// says so first. Once it has the lock it runs, unless the program stopped waiting in the
// meantime (it closed its end of the answer and told the user to try again): then a change
// would come unasked, and there is none.
TEST_F(Trabajador, UnaCorridaEsperaALaAnterior) {
  Computadora pc{*lab};
  escribir_config({"segunda", "principal", {}, ""});
  const auto peticion = tmp.ruta / "peticion";
  std::ofstream(peticion) << codificar_peticion_trabajador({Modo::ajustar, cargar_config(carpeta)}) << "\n";
  const std::vector<std::string> orden = {"ip", "netns", "exec", lab->dato("ns_pc"), "env", "-i",
                                          "PKEXEC_UID=" + std::to_string(uid), "DUVANTA_TARJETAS_VIRTUALES=1",
                                          "PATH=" + (tmp.ruta / "bin").string() + ":/usr/sbin:/usr/bin:/sbin:/bin",
                                          rutas.copia().string(), "--ajustar"};
  struct Caso {
    bool sigue_esperando;
    std::string metrica;
    std::string ip_log;
  };
  for (const auto& [sigue, metrica, con_ip] : {Caso{false, "100", ""}, Caso{true, "5", "ip"}}) {
    SCOPED_TRACE(sigue ? "the program still waits" : "the program stopped waiting");
    pc.poner_metrica("principal", "10.1.0.1", 100);
    std::filesystem::remove(tmp.ruta / "ip.log");
    Descriptor cerrojo(open(CERROJO_TRABAJADOR, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(cerrojo.valido());
    ASSERT_EQ(flock(cerrojo.fd(), LOCK_EX), 0);
    int tubo[2];
    ASSERT_EQ(pipe2(tubo, O_CLOEXEC), 0);
    Descriptor lee(tubo[0]), escribe(tubo[1]);
    std::vector<std::string> resto(orden.begin() + 1, orden.end());
    auto argv = argv_de(orden.front(), resto);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, peticion.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, escribe.fd(), 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "ip", &acciones, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acciones);
    escribe.cerrar();
    // The kernel lists the worker as waiting for the lock ("-> FLOCK ... <pid> ...").
    auto espera = [&] {
      std::ifstream f("/proc/locks");
      for (std::string linea; std::getline(f, linea);)
        if (linea.find("-> FLOCK") != std::string::npos && linea.find(" " + std::to_string(pid) + " ") != std::string::npos)
          return true;
      return false;
    };
    EXPECT_TRUE(esperar_hasta(espera, std::chrono::seconds(60)));
    EXPECT_EQ(leer("ip.log"), "");
    EXPECT_EQ(pc.metrica("principal"), "100");
    std::string salida;
    char c = 0;
    while (read(lee.fd(), &c, 1) == 1 && c != '\n') salida += c;
    EXPECT_EQ(salida, AVISO_ESPERA);
    if (!sigue) lee.cerrar();
    cerrojo.cerrar();
    std::string resto_salida;
    char b[256];
    for (ssize_t n = 0; sigue && (n = read(lee.fd(), b, sizeof b)) > 0;) resto_salida.append(b, static_cast<size_t>(n));
    int estado = 0;
    ASSERT_EQ(waitpid(pid, &estado, 0), pid);
    EXPECT_EQ(pc.metrica("principal"), metrica);
    EXPECT_EQ(leer("ip.log").empty(), con_ip.empty());
    if (sigue) {
      EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
      auto r = decodificar_respuesta_trabajador(resto_salida);
      ASSERT_TRUE(r && *r) << resto_salida;
      EXPECT_EQ((*r)->ajustadas, (std::vector<std::string>{"principal", "segunda"}));
    } else {
      EXPECT_FALSE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
  }
}

// The worker never touches the settings: with the folder immutable even to root, a run
// through the program changes the kernel and answers what it fixed.
TEST_F(Trabajador, NoEscribeLosAjustes) {
  Computadora pc{*lab};
  pc.poner_metrica("principal", "10.1.0.1", 100);
  escribir_config({"segunda", "principal", {}, ""});
  const std::string antes = leer_archivo(ruta_config(carpeta));
  ASSERT_EQ(std::system(("chattr +i '" + carpeta.string() + "' '" + ruta_config(carpeta).string() + "'").c_str()), 0);
  struct Recuerdo : prueba::EleccionEnCarpeta {
    using EleccionEnCarpeta::EleccionEnCarpeta;
    void anotar_ajustadas(const std::vector<std::string>& a) override { anotadas = a; }
    std::vector<std::string> anotadas;
  } eleccion{carpeta};
  auto programa = app(reloj_real(), imagen);
  programa.usar_eleccion(&eleccion);
  Resultado<void> corrido;
  lab->en_computadora([&] { corrido = programa.tarea_elevada_y_esperar(Modo::ajustar); });
  std::system(("chattr -i '" + carpeta.string() + "' '" + ruta_config(carpeta).string() + "'").c_str());
  EXPECT_EQ(corrido, Resultado<void>());
  EXPECT_EQ(pc.metrica("principal"), "5");
  EXPECT_EQ(eleccion.anotadas, (std::vector<std::string>{"principal", "segunda"}));
  EXPECT_EQ(leer_archivo(ruta_config(carpeta)), antes);
}

// A change the system refuses reaches the page's "aplicar" as an error, and nothing is
// recorded as fixed.
TEST_F(Trabajador, UnCambioRechazadoLlegaAAplicar) {
  Computadora pc{*lab};
  pc.poner_metrica("principal", "10.1.0.1", 100);
  escribir_config({"segunda", "principal", {}, ""});
  std::ofstream(tmp.ruta / "rechazar_ip") << "";
  auto programa = app(reloj_real(), imagen);
  Ajustes ajustes(carpeta);
  programa.usar_eleccion(&ajustes);
  EstadoCompartido estado;
  prueba::ShellGrabador shell;
  Contexto ctx{programa, ajustes, estado, shell, reloj_real()};
  Resultado<nlohmann::ordered_json> aplicado;
  lab->en_computadora([&] { aplicado = despachar("aplicar", ctx, nullptr); });
  EXPECT_EQ(aplicado, Resultado<nlohmann::ordered_json>(fallo(
                          "El sistema no aceptó el cambio de las tarjetas: RTNETLINK answers: Operation not permitted")));
  EXPECT_EQ(pc.metrica("principal"), "100");
  EXPECT_TRUE(ajustes.leer().ajustadas.empty());
  EXPECT_TRUE(cargar_config(carpeta).ajustadas.empty());
}

TEST_F(Trabajador, AlIniciarReajustaSinEsperarSoloConAmbasElegidasYPermiso) {
  Computadora pc{*lab};
  pc.poner_metrica("principal", "10.1.0.1", 100);
  pc.poner_metrica("segunda", "10.2.0.1", 50);
  std::filesystem::remove(tmp.ruta / "soltar");
  // Its clock records any wait for a task.
  RelojFalso reloj;
  auto propio = app(reloj, imagen);
  prueba::EleccionEnCarpeta eleccion_propio{propio.carpeta_ajustes()};
  propio.usar_eleccion(&eleccion_propio);
  const auto otro_programa = tmp.ruta / "otro";
  std::filesystem::copy_file(imagen, otro_programa);
  std::ofstream(otro_programa, std::ios::app) << "x";
  auto otro = app(reloj, otro_programa);
  prueba::EleccionEnCarpeta eleccion_otro{otro.carpeta_ajustes()};
  otro.usar_eleccion(&eleccion_otro);

  struct Caso {
    Config config;
    SistemaLinux* sistema;
  };
  // None of these starts anything.
  const Caso quietos[] = {
      {{"segunda", "", {}, ""}, &propio},
      {{"", "principal", {}, ""}, &propio},
      {{"segunda", "principal", {}, ""}, &otro},  // another program than the installed copy
  };
  lab->en_computadora([&] {
    for (const auto& c : quietos) {
      escribir_config(c.config);
      reajuste_inicial(*c.sistema, c.config);
    }
    escribir_config({"segunda", "principal", {}, ""});
    reajuste_inicial(propio, cargar_config(carpeta));
  });
  const auto registro = tmp.ruta / "registro";
  auto lineas = [&] {
    std::ifstream f(registro);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  // It did not wait for the task, which is still held.
  EXPECT_TRUE(reloj.dormidas.empty());
  ASSERT_TRUE(esperar_hasta([&] { return !lineas().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(pc.metrica("principal"), "100");
  EXPECT_EQ(pc.metrica("segunda"), "50");
  std::ofstream(tmp.ruta / "soltar") << "";
  EXPECT_TRUE(esperar_hasta([&] { return pc.metrica("principal") == "5" && pc.metrica("segunda") == ""; },
                            std::chrono::seconds(20)));
  // The program records what the worker answered.
  EXPECT_TRUE(esperar_hasta([&] { return cargar_config(carpeta).ajustadas.size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(cargar_config(carpeta), (Config{"segunda", "principal", {"principal", "segunda"}, ""}));
  // Exactly one start, of the installed copy's "ajustar".
  EXPECT_EQ(lineas(), rutas.copia().string() + " --ajustar\n");
}

// The program's settings folder is not the worker's usual one (XDG_CONFIG_HOME points
// elsewhere, and pkexec clears it anyway): the worker acts on the program's choices, told on
// its standard input, and the program records the answer in its own folder.
TEST_F(Trabajador, ActuaSobreLasEleccionesDelPrograma) {
  Computadora pc{*lab};
  pc.poner_metrica("principal", "10.1.0.1", 100);
  pc.poner_metrica("segunda", "10.2.0.1", 50);
  const auto xdg = std::filesystem::path(lab->dato("casa")) / "otra-config";
  const auto propia = xdg / "Duvanta";
  auto programa = app(reloj_real(), imagen, xdg);
  prueba::EleccionEnCarpeta eleccion_programa{programa.carpeta_ajustes()};
  programa.usar_eleccion(&eleccion_programa);
  ASSERT_EQ(programa.carpeta_ajustes(), propia);
  // The usual folder holds an older, reversed choice.
  escribir_config({"principal", "segunda", {}, ""});
  std::filesystem::create_directories(propia);
  guardar_config(propia, {"segunda", "principal", {}, "firefox"});
  for (auto p : {xdg, propia, ruta_config(propia)}) ASSERT_EQ(chown(p.c_str(), uid, uid), 0);

  Resultado<void> corrido;
  lab->en_computadora([&] { corrido = programa.tarea_elevada_y_esperar(Modo::ajustar); });
  EXPECT_EQ(corrido, Resultado<void>());
  EXPECT_EQ(pc.metrica("principal"), "5");
  EXPECT_EQ(pc.metrica("segunda"), "");
  EXPECT_EQ(cargar_config(propia), (Config{"segunda", "principal", {"principal", "segunda"}, "firefox"}));
  EXPECT_EQ(cargar_config(carpeta), (Config{"principal", "segunda", {}, ""}));
}

TEST(EncenderEnLab, ReglasYEncendido) {
  NECESITA_LAB();
  Lab lab;
  lab.arrancar_servicio_red();
  Computadora pc{lab};
  CarpetaTemporal tmp;
  std::ofstream(tmp.ruta / "resolv.conf") << "nameserver 10.2.0.1\n";
  // The worker runs as a child of this process and finds the settings through it.
  const char* antes = std::getenv("XDG_CONFIG_HOME");
  const std::string antes_texto = antes ? antes : "";
  setenv("XDG_CONFIG_HOME", tmp.ruta.c_str(), 1);
  const auto carpeta = tmp.ruta / "Duvanta";
  auto sistema = sistema_de_lab(tmp.ruta / "resolv.conf");
  prueba::EleccionEnCarpeta eleccion_sistema{sistema.carpeta_ajustes()};
  sistema.usar_eleccion(&eleccion_sistema);
  const std::string regla_1 =
      "Tu conexión principal «principal» no tiene internet ahora. No enciendo «segunda» porque todo el "
      "equipo saldría por ella.";

  lab.en_computadora([&] {
    // Rule 1: the main link is down; the second one stays off.
    guardar_config(carpeta, {"segunda", "principal", {}, ""});
    ASSERT_TRUE(lab.en("ns_pc", "ip link set segunda down"));
    ASSERT_TRUE(lab.en("ns_pc", "ip link set principal down"));
    EXPECT_EQ(encender_tarjeta(sistema, reloj_real(), "principal", "segunda"), Resultado<Tarjeta>(fallo(regla_1)));
    EXPECT_FALSE(pc.arriba("segunda"));
    ASSERT_TRUE(lab.en("ns_pc", "ip link set principal up"));
    ASSERT_TRUE(esperar_hasta([&] { return pc.metrica("principal") == "50"; }, std::chrono::seconds(10)));

    // The settings (edited by hand) no longer name the main adapter, whose route is worse than
    // the browser metric. The worker leaves that metric alone; the read-back finds it missing
    // and the start is refused with the adapter off again. Meanwhile the second adapter never
    // became the system's route (rule 3 has nothing to catch): its default route lives in its
    // own table only.
    pc.poner_metrica("principal", "10.1.0.1", 9500);
    guardar_config(carpeta, {"segunda", "", {}, ""});
    EXPECT_EQ(encender_tarjeta(sistema, reloj_real(), "principal", "segunda"),
              Resultado<Tarjeta>(fallo("No pude dejar lista la salida por «segunda»: falta la prioridad 5 de "
                                       "«principal». La apagué para que nada del navegador salga por otro lado.")));
    EXPECT_TRUE(esperar_hasta([&] { return !pc.arriba("segunda"); }, std::chrono::seconds(20)));
    EXPECT_EQ(pc.metrica("principal"), "9500");

    // Otherwise it switches on with its default route in its own table only: listed with its
    // gateway, but as no route of the system's.
    guardar_config(carpeta, {"segunda", "principal", {}, ""});
    auto r = encender_tarjeta(sistema, reloj_real(), "principal", "segunda");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->indice, if_nametoindex("segunda"));
    EXPECT_EQ(*r, (Tarjeta{"segunda", "veth", "10.2.0.2", "10.2.0.1", {"10.2.0.1"}, 9999, false, EstadoTarjeta::arriba, r->indice}));
    EXPECT_TRUE(pc.arriba("segunda"));
    EXPECT_EQ(pc.metrica("segunda"), "");
    EXPECT_NE(pc.tabla().find("default via 10.2.0.1 dev segunda"), std::string::npos) << pc.tabla();
    EXPECT_EQ(pc.metrica("principal"), "5");
  });
  if (antes) setenv("XDG_CONFIG_HOME", antes_texto.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace duvanta
