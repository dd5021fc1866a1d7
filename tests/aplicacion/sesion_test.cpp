#include "aplicacion/sesion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "aplicacion/comandos.hpp"
#include "fakes/banco.hpp"
#include "fakes/esperar.hpp"
#include "fakes/reloj_falso.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;
using Llamadas = std::vector<std::string>;
using Banco = prueba::Banco<>;

// The recorded pid and the Apagado value decide the system calls, and the proxy has no say in
// them: {con_navegador, true, no pid} stops the proxy and calls nothing, while {con_navegador,
// false, 77} has no proxy and still closes the browser and switches the adapter off.
TEST(DetenerSesion, ParaElProxyYApagaSegunQuienPara) {
  struct Caso {
    Apagado apagado;
    bool con_proxy;
    std::optional<uint32_t> pid;
    Llamadas esperadas;
  };
  // Closing the window switches the adapter off only after a launch; "Parar" always does.
  const Caso casos[] = {
      {Apagado::con_navegador, true, 4321u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {Apagado::con_navegador, true, std::nullopt, {}},
      {Apagado::con_navegador, false, 77u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {Apagado::con_navegador, false, std::nullopt, {}},
      {Apagado::siempre, true, 4321u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {Apagado::siempre, true, std::nullopt, {"tarea_elevada apagar"}},
      {Apagado::siempre, false, std::nullopt, {"tarea_elevada apagar"}},
  };
  // A new bench for each row, so that each log holds the calls of one stop only.
  for (const auto& [apagado, con_proxy, pid, esperadas] : casos) {
    Banco b;
    auto proxy = std::make_shared<ProxyLocal>();
    ASSERT_TRUE(b.estado.usar([&](Estado& e) {
      e.tarjeta = "Wi-Fi";
      if (con_proxy) e.proxy = proxy;
      e.navegador_pid = pid;
    }));
    EXPECT_TRUE(detener_sesion(b.estado, b.sistema, apagado));
    // Without con_proxy the state never received this proxy, so it must still be running; that is
    // why the expected value is con_proxy itself.
    EXPECT_EQ(proxy->detenido(), con_proxy);
    EXPECT_EQ(b.sistema.registro(), esperadas);
    // The stop clears the proxy and the pid but keeps the adapter's name, which `estado` still
    // shows after `parar`.
    auto despues = b.estado.usar([](Estado& e) {
      return std::tuple(e.tarjeta, e.proxy == nullptr, e.navegador_pid.has_value());
    });
    ASSERT_TRUE(despues);
    EXPECT_EQ(*despues, std::tuple(std::string("Wi-Fi"), true, false));
  }
}

// The proxy and the pid are recorded before the lock breaks, so there is something to stop, and
// the stop must report the error without touching either the proxy or the system.
TEST(DetenerSesion, LockRotoNoHaceNadaYLoDice) {
  Banco b;
  auto proxy = std::make_shared<ProxyLocal>();
  ASSERT_TRUE(b.estado.usar([&](Estado& e) {
    e.proxy = proxy;
    e.navegador_pid = 9u;
  }));
  EXPECT_THROW(b.estado.usar([](Estado&) { throw std::runtime_error("fallo"); }), std::runtime_error);
  for (Apagado apagado : {Apagado::siempre, Apagado::con_navegador}) {
    auto r = detener_sesion(b.estado, b.sistema, apagado);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_FALSE(proxy->detenido());
  EXPECT_TRUE(b.sistema.registro().empty());
}

const Tarjeta ETHERNET{"Ethernet", "Realtek", "192.168.1.20", "192.168.1.1", {"192.168.1.1"}, 25, false, EstadoTarjeta::arriba};
const Tarjeta WIFI{"Wi-Fi", "Intel", "10.2.0.2", "10.2.0.1", {"fe80::1", "10.2.0.1", "9.9.9.9"}, 9025, false, EstadoTarjeta::arriba};

// The commands of a session through the command table, on a scripted system whose adapters
// connect at once. The proxy is real (loopback, no traffic); its stop ends its route
// refresher, so the session is stopped before the scripted system goes.
struct Sesion : ::testing::Test {
  // The order of these members matters: `sistema` takes its folder from `tmp`, `ajustes` from
  // `sistema`, and `ctx` is built from the five before it. Moving one above what it uses would
  // read a member not yet constructed.
  prueba::CarpetaTemporal tmp;
  prueba::SistemaGuionizado sistema{tmp.ruta / "Duvanta"};
  Ajustes ajustes{sistema.carpeta};
  EstadoCompartido estado;
  prueba::ShellGrabador shell;
  prueba::RelojFalso reloj;
  Contexto ctx{sistema, ajustes, estado, shell, reloj};

  void guardar(const Config& c) {
    (void)ajustes.cambiar([&](Config& m) { m = c; });
  }

  // Starts each test ready for `iniciar`: two different adapters chosen and listed, and the chosen
  // browser installed. Tests of failures take one of these away.
  Sesion() {
    guardar(Config{.tarjeta = "Wi-Fi", .principal = "Ethernet", .navegador = "chromium"});
    sistema.inventarios = {{ETHERNET, WIFI}};
    sistema.navegadores = {{"/usr/bin/chromium", "chromium", "Chromium", false}};
  }
  // The result is dropped because a test may leave the lock broken, and then this stop can only
  // return the error; LockRoto stops its proxy by itself for that reason.
  ~Sesion() override { (void)detener_sesion(estado, sistema); }

  // A failed command is recorded and gives a null json, so the test goes on. An ASSERT cannot be
  // used here, as it returns without a value.
  json ok(std::string_view comando, json args = json::object()) {
    auto r = despachar(comando, ctx, args);
    EXPECT_TRUE(r) << comando << ": " << r.error();
    return r.value_or(json());
  }
  // An unexpected success gives an empty string, so the caller's comparison with the expected
  // message fails as well.
  std::string error(std::string_view comando, json args = json::object()) {
    auto r = despachar(comando, ctx, args);
    EXPECT_FALSE(r) << comando;
    return r ? std::string() : r.error();
  }
  // Counts by the start of the log entry, whatever follows it. The log is not emptied by reading,
  // so this is the total since the test began, not the launches since the last call.
  long lanzamientos() {
    auto r = sistema.registro();
    return std::ranges::count_if(r, [](const std::string& l) { return l.starts_with("lanzar "); });
  }
};

// A record of a session whose program is gone (killed mid-session, the OOM killer): its
// process id is free now. The start-up rule reads the real system for it.
RegistroSesion huerfano(std::string tarjeta = "Wi-Fi") {
  IdentidadProceso muerto = identidad_propia();
  muerto.pid = 0x7ffffff0;  // above any pid_max: no such process
  return {std::move(tarjeta), muerto};
}

// A copy that starts switches the browser's adapter off only when a record says a session of
// a program of this boot, now gone, switched it on. No record (the user switched it on by
// hand), a live program's (another copy's session), another boot's: nothing is touched.
TEST(ApagadoInicial, SoloLoQueEncendioUnaSesionMuerta) {
  const Config config{"Wi-Fi", "Ethernet", {}, ""};
  const IdentidadProceso propia = identidad_propia();
  IdentidadProceso de_otro_arranque = propia;
  de_otro_arranque.arranque = "otro-arranque";
  IdentidadProceso reusado = propia;  // the dead program's id, now another process's
  reusado.inicio += 1;
  const Llamadas apaga = {"tareas_listas", "inventario", "tarea_elevada apagar"};
  struct Caso {
    const char* nombre;
    std::optional<RegistroSesion> registro;
    bool registro_queda;
    Llamadas esperadas;
  };
  const Caso casos[] = {
      {"no record", std::nullopt, false, {}},
      {"a live program's", RegistroSesion{"Wi-Fi", propia}, true, {}},
      {"a dead program's", huerfano(), false, apaga},
      {"its id reused by another process", RegistroSesion{"Wi-Fi", reusado}, false, apaga},
      {"another boot's", RegistroSesion{"Wi-Fi", de_otro_arranque}, false, {}},
      {"a dead program's, for an adapter no longer chosen", huerfano("Ethernet"), false, {}},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal tmp;
    prueba::SistemaGuionizado s{tmp.ruta};
    s.inventarios = {{ETHERNET, WIFI}};
    if (c.registro) ASSERT_TRUE(anotar_sesion(s.carpeta_sesion(), *c.registro)) << c.nombre;
    apagar_tarjeta_sin_sesion(s, config);
    EXPECT_EQ(s.registro(), c.esperadas) << c.nombre;
    EXPECT_EQ(leer_sesion(s.carpeta_sesion()).has_value(), c.registro_queda) << c.nombre;
  }
}

// With a dead program's record, what the adapter and the choices are still decide.
TEST(ApagadoInicial, SoloLaTarjetaDelNavegadorEncendidaSeApaga) {
  Tarjeta apagada = WIFI, desconectada = WIFI;
  apagada.estado = EstadoTarjeta::apagada;
  desconectada.estado = EstadoTarjeta::desconectada;
  struct Caso {
    Config config;
    bool listas;
    std::vector<Tarjeta> inventario;
    Llamadas esperadas;
  };
  const Llamadas apaga = {"tareas_listas", "inventario", "tarea_elevada apagar"};
  const Llamadas deja = {"tareas_listas", "inventario"};
  const Caso casos[] = {
      {{"Wi-Fi", "Ethernet", {}, ""}, true, {ETHERNET, WIFI}, apaga},
      {{"Wi-Fi", "Ethernet", {}, ""}, true, {ETHERNET, desconectada}, apaga},
      {{"Wi-Fi", "Ethernet", {}, ""}, true, {ETHERNET, apagada}, deja},
      {{"Wi-Fi", "Ethernet", {}, ""}, true, {ETHERNET}, deja},
      {{"Wi-Fi", "Ethernet", {}, ""}, false, {ETHERNET, WIFI}, {"tareas_listas"}},
      {{"Wi-Fi", "", {}, ""}, true, {ETHERNET, WIFI}, {}},
      {{"", "Ethernet", {}, ""}, true, {ETHERNET, WIFI}, {}},
      {{"Ethernet", "Ethernet", {}, ""}, true, {ETHERNET, WIFI}, {}},
  };
  for (const auto& [config, listas, inventario, esperadas] : casos) {
    prueba::CarpetaTemporal tmp;
    prueba::SistemaGuionizado s{tmp.ruta};
    s.listas = listas;
    s.inventarios = {inventario};
    ASSERT_TRUE(anotar_sesion(s.carpeta_sesion(), huerfano(config.tarjeta)));
    apagar_tarjeta_sin_sesion(s, config);
    EXPECT_EQ(s.registro(), esperadas) << config.tarjeta << " / " << config.principal << " / " << inventario.size();
  }
}

// The second `iniciar` must find the running session and answer with its port, without a new proxy
// or a second browser window.
TEST_F(Sesion, DosIniciarUnProxyUnNavegador) {
  const json primero = ok("iniciar", {{"abrir", true}});
  EXPECT_EQ(primero["tarjeta"], json(WIFI));
  const int puerto = primero["puerto"];
  EXPECT_GE(puerto, PRIMER_PUERTO_PROXY);
  EXPECT_LE(puerto, ULTIMO_PUERTO_PROXY);
  EXPECT_EQ(ok("iniciar", {{"abrir", true}})["puerto"], puerto);
  EXPECT_EQ(lanzamientos(), 1);
  // The browser has to be pointed at the very port that `iniciar` answered, or its traffic would
  // not reach this proxy.
  EXPECT_EQ(sistema.argumentos_lanzados.at(1), "--proxy-server=socks5://127.0.0.1:" + std::to_string(puerto));

  // The route comes from the adapter: its address and only its IPv4 name servers.
  auto ruta = estado.usar([](Estado& e) { return e.proxy->ruta->copia(); });
  ASSERT_TRUE(ruta);
  EXPECT_EQ(*ruta, (RutaProxy{Ipv4{10, 2, 0, 2}, {Ipv4{10, 2, 0, 1}, Ipv4{9, 9, 9, 9}}}));
  // The proxy's route refresher runs, and the stop ends it before `parar` answers.
  auto refresco = estado.usar([](Estado& e) { return e.proxy->refresco_terminado; });
  ASSERT_TRUE(refresco && refresco->valid());
  // A wait of zero only asks for the state of the future: timeout means the refresher is still
  // running. After `parar` the same question must give ready at once, which shows that the command
  // waited for the refresher to end.
  EXPECT_EQ(refresco->wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(ok("parar"), json(nullptr));
  EXPECT_EQ(refresco->wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
}

TEST_F(Sesion, EstadoAntesDuranteYDespues) {
  const json antes = ok("estado");
  EXPECT_EQ(antes, (json{{"activo", false}, {"salida", false}, {"inicio", nullptr}, {"prueba", nullptr}, {"ultima", nullptr}, {"tarjeta", ""}, {"firefox", false}, {"navegador", "Chromium"},
                         {"conexiones", 0}, {"datos", 0}, {"version", DUVANTA_VERSION_PROYECTO}, {"so", "linux"},
                         {"soporte", DUVANTA_CORREO_SOPORTE}}));
  // No browser recorded: no scan, whatever runs.
  EXPECT_EQ(std::ranges::count(sistema.registro(), "procesos_del_perfil"), 0);

  ok("iniciar", {{"abrir", true}});
  sistema.procesos = {{4321, false}, {4322, true}};
  json durante = ok("estado");
  EXPECT_EQ(durante["activo"], true);
  EXPECT_EQ(durante["firefox"], true);
  EXPECT_EQ(durante["tarjeta"], "Wi-Fi");
  EXPECT_EQ(durante["salida"], true);

  sistema.procesos = {};  // the user closed the browser
  durante = ok("estado");
  EXPECT_EQ(durante["activo"], true);
  EXPECT_EQ(durante["firefox"], false);

  // The refresher found the adapter unable to carry the session: the route has no address.
  auto ruta = estado.usar([](Estado& e) { return e.proxy->ruta; });
  ASSERT_TRUE(ruta);
  (void)(*ruta)->usar([](RutaProxy& r) { r.ip.reset(); });
  durante = ok("estado");
  EXPECT_EQ(durante["activo"], true);
  EXPECT_EQ(durante["salida"], false);
  (void)(*ruta)->usar([](RutaProxy& r) { r.ip = Ipv4{10, 2, 0, 2}; });
  EXPECT_EQ(ok("estado")["salida"], true);

  EXPECT_EQ(ok("parar"), json(nullptr));
  const json despues = ok("estado");
  EXPECT_EQ(despues["activo"], false);
  EXPECT_EQ(despues["tarjeta"], "Wi-Fi");
  EXPECT_EQ(despues["conexiones"], 0);
  EXPECT_EQ(despues["datos"], 0);

  sistema.navegadores = {};
  EXPECT_EQ(ok("estado")["navegador"], "el navegador");
}

// A start whose adapter gets no address: the status shows the step and the seconds, and
// "cancelar_inicio" gives it up, the adapter switched off as by a stop.
TEST_F(Sesion, InicioConPasoSegundosYCancelar) {
  Tarjeta sin_puerta = WIFI;
  sin_puerta.estado = EstadoTarjeta::desconectada;
  sin_puerta.puerta = "";
  sistema.inventarios = {{ETHERNET, sin_puerta}};
  std::vector<json> vistos;
  reloj.al_dormir = [&](std::chrono::steady_clock::duration t) {
    if (t == std::chrono::seconds(3)) {
      vistos.push_back(ok("estado"));
      EXPECT_EQ(ok("cancelar_inicio"), json(nullptr));
    }
  };
  EXPECT_EQ(error("iniciar", {{"abrir", true}}), TEXTO_INICIO_CANCELADO);
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0]["activo"], false);
  EXPECT_EQ(vistos[0]["inicio"], (json{{"paso", "direccion"}, {"segundos", 3}}));
  EXPECT_LT(reloj.transcurrido(), std::chrono::seconds(5));
  const json despues = ok("estado");
  EXPECT_EQ(despues["inicio"], nullptr);
  EXPECT_EQ(despues["activo"], false);
  auto r = sistema.registro();
  EXPECT_NE(std::ranges::find(r, "tarea_elevada apagar"), r.end());
  EXPECT_EQ(lanzamientos(), 0);
  // Nothing under way: nothing to give up, and the next start is not given up by it.
  EXPECT_EQ(ok("cancelar_inicio"), json(nullptr));
  reloj.al_dormir = {};
  sistema.inventarios = {{ETHERNET, WIFI}};
  EXPECT_EQ(ok("iniciar", {{"abrir", false}})["tarjeta"], json(WIFI));
}

TEST_F(Sesion, SinAbrirLuegoReabrir) {
  ok("iniciar", {{"abrir", false}});
  EXPECT_EQ(lanzamientos(), 0);
  // The two commands treat this window differently: `estado` says false because this session
  // recorded no launch, while `reabrir_firefox` goes by the running process and opens nothing.
  sistema.procesos = {{999, false}};  // a profile window left from an earlier run
  EXPECT_EQ(ok("estado")["firefox"], false);
  // Open already: reopening does nothing.
  EXPECT_EQ(ok("reabrir_firefox"), json(nullptr));
  EXPECT_EQ(lanzamientos(), 0);

  sistema.procesos = {};
  EXPECT_EQ(ok("reabrir_firefox"), json(nullptr));
  EXPECT_EQ(lanzamientos(), 1);
  // Process 4321 counts now, unlike 999 before, because the reopening recorded its launch.
  sistema.procesos = {{4321, false}};
  EXPECT_EQ(ok("estado")["firefox"], true);
  // iniciar does not open a second one while a launch is recorded.
  ok("iniciar", {{"abrir", true}});
  EXPECT_EQ(lanzamientos(), 1);
}

// With nothing running `parar` still succeeds and switches the adapter off. No browser is closed,
// as no pid is recorded. The log is compared before the other commands run, so it holds the calls
// of `parar` alone.
TEST_F(Sesion, PararDetenidoApagaIgual) {
  EXPECT_EQ(ok("parar"), json(nullptr));
  EXPECT_EQ(sistema.registro(), (Llamadas{"tarea_elevada apagar"}));
  EXPECT_EQ(error("reabrir_firefox"), "Primero presiona Iniciar.");
  EXPECT_EQ(error("ip_publica"), "Detenido");
  EXPECT_EQ(error("probar_conexion"), "Primero presiona Iniciar.");
}

TEST_F(Sesion, ErroresPasanTalCual) {
  struct Caso {
    Config config;
    bool listas;
    std::vector<Navegador> navegadores;
    std::string error;
    bool activo_despues;
  };
  const std::vector<Navegador> ninguno;
  const Caso casos[] = {
      {Config{}, true, sistema.navegadores,
       "Elige en Conexiones cuál es tu conexión principal (la de todo el equipo).", false},
      {Config{.principal = "Ethernet"}, true, sistema.navegadores,
       "Elige en Conexiones la tarjeta por la que saldrá Chromium.", false},
      {Config{.principal = "Ethernet"}, true, ninguno, "Elige en Conexiones la tarjeta por la que saldrá el navegador.", false},
      {Config{.tarjeta = "Wi-Fi", .principal = "Ethernet"}, false, sistema.navegadores, "PREPARAR", false},
      // The launch fails: the session runs on without a browser.
      {Config{.tarjeta = "Wi-Fi", .principal = "Ethernet"}, true, ninguno,
       "No encontré navegadores en este equipo (Firefox, Chrome, Edge, Brave, Vivaldi u Opera).", true},
  };
  for (const auto& c : casos) {
    guardar(c.config);
    sistema.listas = c.listas;
    sistema.navegadores = c.navegadores;
    EXPECT_EQ(error("iniciar", {{"abrir", true}}), c.error);
    const json e = ok("estado");
    EXPECT_EQ(e["activo"], c.activo_despues) << c.error;
    EXPECT_EQ(e["firefox"], false);
    (void)detener_sesion(estado, sistema);
  }
}

TEST_F(Sesion, LockRoto) {
  ok("iniciar", {{"abrir", false}});
  // This copy of the pointer has to be taken before the lock breaks, since afterwards `usar` no
  // longer gives access to the state and the proxy could not be stopped.
  auto proxy = estado.usar([](Estado& e) { return e.proxy; });
  ASSERT_TRUE(proxy);
  EXPECT_THROW(estado.usar([](Estado&) { throw std::runtime_error("x"); }), std::runtime_error);
  for (const char* comando : {"iniciar", "parar", "reabrir_firefox", "estado", "ip_publica", "probar_conexion"}) {
    // `iniciar` gets its `abrir` argument so that the broken lock, not a missing argument, is what
    // it fails on.
    json args = std::string_view(comando) == "iniciar" ? json{{"abrir", true}} : json::object();
    EXPECT_EQ(error(comando, args), "poisoned lock: another task failed inside") << comando;
  }
  (*proxy)->detener();  // the refresher ends with it; parar cannot reach it any more
}

// A session that switches the adapter on records it (this program, this boot) before it does;
// one that finds it already on (the user switched it on by hand) records nothing; a stop
// removes the record.
TEST_F(Sesion, LaSesionQueEnciendeLoAnota) {
  Tarjeta apagada = WIFI;
  apagada.estado = EstadoTarjeta::apagada;
  sistema.inventarios = {{ETHERNET, apagada}, {ETHERNET, WIFI}};
  std::optional<RegistroSesion> durante;
  sistema.al_esperar = [&](Modo) { durante = leer_sesion(sistema.carpeta_sesion()); };
  ok("iniciar", {{"abrir", false}});
  EXPECT_EQ(durante, (RegistroSesion{"Wi-Fi", identidad_propia()}));
  ok("parar");
  EXPECT_EQ(leer_sesion(sistema.carpeta_sesion()), std::nullopt);

  durante.reset();
  sistema.inventarios = {{ETHERNET, WIFI}};
  ok("iniciar", {{"abrir", false}});
  EXPECT_EQ(durante, std::nullopt);
  EXPECT_EQ(leer_sesion(sistema.carpeta_sesion()), std::nullopt);
}

// A session started while the start-up switch-off runs switches the adapter on after it.
TEST_F(Sesion, IniciarEsperaElApagadoInicial) {
  ASSERT_TRUE(anotar_sesion(sistema.carpeta_sesion(), huerfano()));
  ColaTrabajos trabajos(1, std::chrono::seconds(30));
  lanzar_apagado_inicial(estado, sistema, ajustes.leer(), trabajos);
  ok("iniciar", {{"abrir", false}});
  auto r = sistema.registro();
  auto apagar = std::ranges::find(r, "tarea_elevada apagar");
  auto encender = std::ranges::find_if(r, [](const std::string& l) { return l.starts_with("tarea_elevada_y_esperar"); });
  ASSERT_NE(apagar, r.end());
  ASSERT_NE(encender, r.end());
  EXPECT_LT(apagar, encender);
}

}  // namespace
}  // namespace duvanta
