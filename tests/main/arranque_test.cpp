#include "main/arranque.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fakes/carpeta_temporal.hpp"
#include "lib/carpeta_ajustes.hpp"
#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "lib/ejecutor.hpp"
#include "main/copia_unica.hpp"
#include "main/informacion.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/modo_elevado.hpp"
#include "tarjetas/tareas_windows.hpp"
#include "lib/trabajador/lanzador.hpp"
#include "lib/trabajador/peticion.hpp"
#include "plataforma/sistema_windows.hpp"

namespace duvanta {
namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
using namespace std::chrono_literals;

TEST(Modo, EleccionExacta) {
  struct Caso {
    Args args;
    Resultado<std::optional<Modo>> modo;
  };
  // Three results must stay distinct: a mode, no mode at all (nullopt, the normal start) and this
  // error for a switch that has company.
  const Resultado<std::optional<Modo>> de_mas = fallo(std::string(TEXTO_UN_SOLO_MODO));
  // Matching is exact and covers every position, so a switch is noticed even after an unknown or
  // undecodable argument. Case, an "=1" suffix, a single dash or a leading space all make it an
  // ordinary argument.
  const Caso casos[] = {
      {{}, std::nullopt},
      {{"--encender"}, Modo::encender},
      {{"--apagar"}, Modo::apagar},
      {{"--ajustar"}, Modo::ajustar},
      // A switch comes alone or not at all.
      {{"--apagar", "--encender"}, de_mas},
      {{"--apagar", "x"}, de_mas},
      {{"x", "--ajustar", "y"}, de_mas},
      {{"--encender", "--encender"}, de_mas},
      {{"\xff\xfe", "--apagar"}, de_mas},
      // Not switches: the normal start, whatever else comes.
      {{"--Encender"}, std::nullopt},
      {{"--encender=1"}, std::nullopt},
      {{"-encender", "encender", " --encender"}, std::nullopt},
  };
  for (const auto& [args, modo] : casos) EXPECT_EQ(elegir_modo(args), modo) << ::testing::PrintToString(args);
}

// The worker's steps, scripted: each call recorded, each answer set up front.
struct TrabajadorGuionizado : Trabajador {
  Resultado<void> reservar() override {
    registro.push_back("reservar");
    return resultado_reservar;
  }
  Resultado<Config> revisar(const Config& config) override {
    registro.push_back("revisar");
    return revisar_con ? revisar_con(config) : Resultado<Config>(config);
  }
  Resultado<void> cambiar(Modo modo, const Config& config) override {
    registro.push_back("cambio " + std::string(nombre_modo(modo)));
    configs_vistas.push_back(config);
    return resultado_cambio;
  }
  std::vector<std::string> registro;
  Resultado<void> resultado_reservar, resultado_cambio;
  std::function<Resultado<Config>(const Config&)> revisar_con;
  std::vector<Config> configs_vistas;
};

struct ModoElevado : ::testing::Test {
  prueba::CarpetaTemporal tmp;
  TrabajadorGuionizado trabajador;
};

TEST_F(ModoElevado, SinTarjetaNoHaceNada) {
  for (Modo m : MODOS) EXPECT_EQ(ejecutar_modo(trabajador, {m, {"", "B", {"A"}, ""}}), Resultado<RespuestaTrabajador>());
  EXPECT_EQ(trabajador.registro, (std::vector<std::string>(3, "reservar")));
}

TEST_F(ModoElevado, LaMismaTarjetaEnAmbosPapelesNoSeToca) {
  const Config mano = {"Wi-Fi", "Wi-Fi", {"Ethernet"}, "firefox"};  // only a hand edit does this
  for (Modo m : MODOS) {
    auto r = ejecutar_modo(trabajador, {m, mano});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("«Wi-Fi» está elegida como conexión principal y también como tarjeta del navegador"),
              std::string::npos)
        << r.error();
  }
  EXPECT_TRUE(trabajador.configs_vistas.empty());
}

TEST_F(ModoElevado, RespondeLasAjustadasYElCambioRechazado) {
  struct Caso {
    Modo modo;
    Config pedida;
    Resultado<void> cambio;
    Resultado<RespuestaTrabajador> respuesta;
  };
  const Caso casos[] = {
      {Modo::ajustar, {"C", "B", {"A", "B"}, "firefox"}, {}, RespuestaTrabajador{{"B", "C"}}},
      {Modo::encender, {"C", "", {"A"}, ""}, {}, RespuestaTrabajador{{"C"}}},
      {Modo::apagar, {"C", "B", {"A", "B"}, ""}, {}, RespuestaTrabajador{}},  // never after switching off
      // What the system refused is the answer, and nothing is said fixed.
      {Modo::encender, {"C", "B", {}, ""}, fallo("No se pudo activar «C»."), fallo("No se pudo activar «C».")},
      {Modo::apagar, {"C", "B", {}, ""}, fallo("RTNETLINK: no"), fallo("RTNETLINK: no")},
  };
  for (const auto& c : casos) {
    trabajador.resultado_cambio = c.cambio;
    EXPECT_EQ(ejecutar_modo(trabajador, {c.modo, c.pedida}), c.respuesta) << nombre_modo(c.modo);
    EXPECT_EQ(trabajador.configs_vistas.back(), c.pedida);
  }
}

// The worker decides first whether the run may start, then what of the choices it may act
// on; a refusal changes nothing.
TEST_F(ModoElevado, ReservaYRevisaAntesDeCambiar) {
  const Config pedida = {"C", "B", {"A"}, ""};
  trabajador.resultado_reservar = fallo("ocupado");
  for (Modo m : MODOS) EXPECT_EQ(ejecutar_modo(trabajador, {m, pedida}), Resultado<RespuestaTrabajador>(fallo("ocupado")));
  trabajador.resultado_reservar = {};
  trabajador.revisar_con = [](const Config&) -> Resultado<Config> { return fallo("«B» no vale"); };
  for (Modo m : MODOS) EXPECT_EQ(ejecutar_modo(trabajador, {m, pedida}), Resultado<RespuestaTrabajador>(fallo("«B» no vale")));
  EXPECT_TRUE(trabajador.configs_vistas.empty());
  // What the check leaves out never reaches the change.
  trabajador.revisar_con = [](Config c) -> Resultado<Config> {
    c.ajustadas.clear();
    return c;
  };
  EXPECT_EQ(ejecutar_modo(trabajador, {Modo::ajustar, pedida}), Resultado<RespuestaTrabajador>(RespuestaTrabajador{{"B", "C"}}));
  EXPECT_EQ(trabajador.configs_vistas, (std::vector<Config>{{"C", "B", {}, ""}}));
}

// The Windows task reads the settings file itself and leaves its answer beside it.
struct TareaWindows : ModoElevado {
  prueba::EjecutorGrabador ejecutor;
  Resultado<RespuestaTrabajador> respuesta(Modo m) {
    auto r = decodificar_respuesta_trabajador(leer(tmp.ruta / nombre_respuesta(m)));
    return r ? *r : fallo("sin respuesta");
  }
  static std::string leer(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(TareaWindows, SinConfiguracionNoArrancaNingunProceso) {
  for (Modo m : MODOS) {
    EXPECT_EQ(servir_trabajador_windows(ejecutor, m, tmp.ruta), 0);
    EXPECT_EQ(respuesta(m), Resultado<RespuestaTrabajador>());
  }
  EXPECT_TRUE(ejecutor.llamadas.empty());
}

// A file the task cannot use is an error and stays as it is; nothing is switched.
TEST_F(TareaWindows, AjustesIlegiblesSonUnErrorYNoSeTocan) {
  std::filesystem::create_directories(tmp.ruta);
  for (const std::string texto : {"{\"tarjeta\": \"Wi-", "\xff{}", "{\"principal\": \"B\"}"}) {
    std::ofstream(ruta_config(tmp.ruta), std::ios::binary) << texto;
    for (Modo m : MODOS) {
      EXPECT_EQ(servir_trabajador_windows(ejecutor, m, tmp.ruta), 1);
      auto r = respuesta(m);
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(TEXTO_AJUSTES_ILEGIBLES)) << r.error();
    }
    EXPECT_EQ(leer(ruta_config(tmp.ruta)), texto);
  }
  EXPECT_TRUE(ejecutor.llamadas.empty());
}

TEST_F(TareaWindows, NoPisaUnaEleccionHechaMientrasCorreYDiceElFallo) {
  guardar_config(tmp.ruta, {"C", "B", {}, ""});
  ejecutor.responder = [&](const prueba::Llamada&) -> Resultado<SalidaProceso> {
    guardar_config(tmp.ruta, {"C", "B", {}, "chromium"});
    return SalidaProceso{0, "", ""};
  };
  EXPECT_EQ(servir_trabajador_windows(ejecutor, Modo::encender, tmp.ruta), 0);
  EXPECT_EQ(cargar_config(tmp.ruta), (Config{"C", "B", {"B", "C"}, "chromium"}));
  EXPECT_EQ(respuesta(Modo::encender), Resultado<RespuestaTrabajador>(RespuestaTrabajador{{"B", "C"}}));
  // PowerShell's error is the answer; the file keeps what it had.
  ejecutor.responder = [&](const prueba::Llamada&) -> Resultado<SalidaProceso> {
    return SalidaProceso{1, "", "Enable-NetAdapter : Acceso denegado.\r\n"};
  };
  EXPECT_EQ(servir_trabajador_windows(ejecutor, Modo::apagar, tmp.ruta), 1);
  EXPECT_EQ(respuesta(Modo::apagar), Resultado<RespuestaTrabajador>(fallo("Enable-NetAdapter : Acceso denegado.")));
  EXPECT_EQ(cargar_config(tmp.ruta), (Config{"C", "B", {"B", "C"}, "chromium"}));
}

struct Programa : ::testing::Test {
  prueba::CarpetaTemporal tmp;
  prueba::SistemaGuionizado sistema{tmp.ruta};
  std::vector<std::string> pasos;
  Resultado<void> shell_resultado;
  Arranque arranque{sistema,
                    [this](Ajustes& ajustes) {
                      pasos.push_back("shell");
                      vistos = ajustes.leer();
                      return shell_resultado;
                    },
                    [this] { pasos.push_back("limpiar"); },
                    [this](Modo m) {
                      pasos.push_back("modo " + std::string(nombre_modo(m)));
                      return 0;
                    },
                    [this](std::function<void()> f) { fondo.emplace_back(std::move(f)); }};
  std::vector<std::thread> fondo;
  Config vistos;  // the settings the shell was given
  // The threads may still be using "sistema", so they are joined here, before any member is
  // destroyed. Destroying a thread that wasn't joined would also end the whole test process.
  ~Programa() override {
    for (auto& h : fondo) h.join();
  }
};

TEST_F(Programa, UnModoSaleConCeroSinShell) {
  guardar_config(tmp.ruta, {"C", "B", {}, ""});
  EXPECT_EQ(ejecutar_programa(Args{"--ajustar"}, arranque), 0);
  EXPECT_EQ(pasos, Args{"modo ajustar"});
  EXPECT_TRUE(sistema.registro().empty());
}

TEST_F(Programa, UnModoQueFallaSaleConSuCodigo) {
  arranque.atender_modo = [](Modo) { return 1; };
  EXPECT_EQ(ejecutar_programa(Args{"--ajustar"}, arranque), 1);
  EXPECT_TRUE(pasos.empty());
}

TEST_F(Programa, UnModoConOtrosArgumentosNoHaceNadaYSaleConDos) {
  guardar_config(tmp.ruta, {"C", "B", {}, ""});
  // The settings are valid here, so only the argument check can be what stops the change.
  for (const Args& args : {Args{"--apagar", "--encender"}, Args{"--apagar", "x"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ejecutar_programa(args, arranque), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(TEXTO_UN_SOLO_MODO) + "\n");
  }
  EXPECT_TRUE(pasos.empty());
  EXPECT_TRUE(sistema.registro().empty());
}

TEST_F(Programa, ArranqueNormalEnOrden) {
  guardar_config(tmp.ruta, {"C", "B", {}, ""});
  EXPECT_EQ(ejecutar_programa(Args{"--Encender"}, arranque), 0);
  EXPECT_EQ(pasos, (Args{"limpiar", "shell"}));
  EXPECT_EQ(vistos, (Config{"C", "B", {}, ""}));
  // The re-adjustment runs in the background; the shell did not wait for it.
  ASSERT_EQ(fondo.size(), 1u);
  fondo[0].join();
  fondo.clear();
  EXPECT_EQ(sistema.registro(), (Args{"procesos_del_perfil", "tareas_listas", "tarea_elevada ajustar"}));
}

// A browser of the profiles still running at start belongs to a copy that is gone: closed
// before the settings are read or the shell runs.
TEST_F(Programa, CierraElNavegadorQueDejoOtraCopia) {
  guardar_config(tmp.ruta, {"C", "B", {}, ""});
  sistema.procesos = {{4321, false}};
  arranque.ejecutar_shell = [&](Ajustes&) {
    EXPECT_EQ(sistema.registro(), (Args{"procesos_del_perfil", "cerrar_navegador"}));
    return Resultado<void>();
  };
  EXPECT_EQ(ejecutar_programa(Args{}, arranque), 0);
}

// A copy that cannot take the per-user lock switches nothing, reads nothing, closes
// nothing: it hands over or ends with the reason.
TEST_F(Programa, UnaSegundaCopiaNoCambiaNada) {
  guardar_config(tmp.ruta, {"C", "B", {}, ""});
  sistema.procesos = {{4321, false}};
  struct Caso {
    bool entregada;
    int codigo;
    std::string errores;
  };
  const Caso casos[] = {{true, 0, ""}, {false, 1, std::string(TEXTO_OTRA_COPIA) + "\n"}};
  for (const auto& [entregada, codigo, errores] : casos) {
    arranque.tomar_copia_unica = [] { return false; };
    arranque.entregar = [&, entregada] { return entregada; };
    std::string avisado;
    arranque.avisar = [&](const std::string& texto) { avisado += texto + "\n"; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ejecutar_programa(Args{}, arranque), codigo);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), errores);
    // Shown on the desktop too: a windowed program's standard error goes nowhere.
    EXPECT_EQ(avisado, errores);
  }
  EXPECT_TRUE(pasos.empty());
  EXPECT_TRUE(fondo.empty());
  EXPECT_TRUE(sistema.registro().empty());
}

// The lock itself, between real processes: refused while another process holds either
// folder's, taken and kept once it is gone.
TEST(CopiaUnica, UnaPorUsuarioMientrasViva) {
  prueba::CarpetaTemporal tmp;
  const auto runtime = tmp.ruta / "run", ajustes = tmp.ruta / "config" / "Duvanta";
  const auto carpetas = carpetas_copia_unica(
      [&](const char* n) -> std::optional<std::string> {
        if (std::string(n) == "XDG_RUNTIME_DIR") return runtime.string();
        return std::nullopt;
      },
      ajustes);
  EXPECT_EQ(carpetas, (std::vector<std::filesystem::path>{runtime, ajustes}));
  EXPECT_EQ(carpetas_copia_unica([](const char*) -> std::optional<std::string> { return "relativa"; }, ajustes),
            (std::vector<std::filesystem::path>{ajustes}));

  // Another process holds one of the two (another session without the runtime folder, or
  // one with another runtime folder): refused either way.
  for (const auto& tomada : {runtime, ajustes}) {
    std::filesystem::create_directories(tomada);
    const std::string orden = "exec 9>'" + (tomada / "duvanta.lock").string() + "'; flock -n 9 && echo listo && exec sleep 600";
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(tubo[1], 1);
      ::execlp("sh", "sh", "-c", orden.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(tubo[1]);
    char c = 0;
    ASSERT_EQ(::read(tubo[0], &c, 1), 1);
    ::close(tubo[0]);
    EXPECT_FALSE(tomar_copia_unica(carpetas)) << tomada;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // A refusal kept none of them; once the holder is gone, this process takes both and keeps
  // them, and another process cannot take them.
  ASSERT_TRUE(tomar_copia_unica(carpetas));
  for (const auto& carpeta : carpetas) {
    auto r = ejecutor_real().ejecutar_oculto("flock", {"-n", (carpeta / "duvanta.lock").string(), "true"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->codigo_salida, 1u) << carpeta;
  }
}

TEST_F(Programa, ReajusteSoloConAmbasTarjetasYTareas) {
  struct Caso {
    Config config;
    bool listas;
    Args registro;
  };
  // Both cards are needed before the tasks are even asked about, hence the empty logs in the last
  // two rows. With both chosen but no tasks ready, the question is logged and the adjustment isn't
  // launched.
  const Caso casos[] = {
      {{"C", "B", {}, ""}, true, {"tareas_listas", "tarea_elevada ajustar"}},
      {{"C", "B", {}, ""}, false, {"tareas_listas"}},
      {{"C", "", {}, ""}, true, {}},
      {{"", "B", {}, ""}, true, {}},
  };
  for (const auto& [config, listas, registro] : casos) {
    // A new system for each row, so its log starts empty.
    prueba::SistemaGuionizado s{tmp.ruta};
    s.listas = listas;
    reajuste_inicial(s, config);
    EXPECT_EQ(s.registro(), registro);
  }
}

TEST_F(Programa, ShellQueNoArrancaSale101) {
  // The shell's reason is printed after a fixed prefix, and 101 keeps this failure apart from a
  // mode that fails with 1.
  shell_resultado = fallo("no hay pantalla");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ejecutar_programa(Args{}, arranque), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error al iniciar Duvanta: no hay pantalla\n");
}

// The real executable, from outside.
Resultado<SalidaProceso> correr_duvanta(const std::filesystem::path& config, Args args) {
  // "env" sets the child's variables without touching those of the test process. Both display
  // variables have to be dealt with, or a desktop session could still offer a screen, and
  // XDG_CONFIG_HOME keeps the run away from the real settings of the user.
  Args env = {"-u", "WAYLAND_DISPLAY", "DISPLAY=:987", "XDG_CONFIG_HOME=" + config.string(), DUVANTA_EXE};
  env.insert(env.end(), args.begin(), args.end());
  return ejecutor_real().ejecutar_oculto("env", env);
}

TEST(Ejecutable, ModosSalenConCeroSinVentana) {
  prueba::CarpetaTemporal tmp;
  // No display exists at :987: a run that tried to open a window would fail with 101. The
  // request comes on standard input, the answer on standard output; without a request the
  // worker refuses.
  for (Modo m : MODOS) {
    const Args args = {"-u", "WAYLAND_DISPLAY", "DISPLAY=:987", DUVANTA_EXE, "--" + std::string(nombre_modo(m))};
    auto r = lanzar_hijo({.orden = Args{"env"} + args, .entrada = codificar_peticion_trabajador({m, {}}) + "\n"});
    ASSERT_TRUE(r.has_value()) << r.error();
    // As root another test's worker may hold the lock a moment: the answer is the last line.
    EXPECT_EQ(std::tie(r->codigo, r->errores), std::tuple(0u, "")) << nombre_modo(m);
    EXPECT_TRUE(r->salida.ends_with("{\"ajustadas\":[]}\n")) << r->salida;
    r = lanzar_hijo({.orden = Args{"env"} + args});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->codigo, 1u);
    EXPECT_EQ(r->errores, std::string(TEXTO_PETICION_INVALIDA) + "\n");
  }
  // A switch with anything else runs nothing.
  for (const Args& args : {Args{"--apagar", "\xff\xfe"}, Args{"x", "--ajustar"}}) {
    auto r = correr_duvanta(tmp.ruta, args);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (SalidaProceso{2, "", std::string(TEXTO_UN_SOLO_MODO) + "\n"})) << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.ruta / "Duvanta"));  // nothing chosen, nothing written
}

TEST(Ejecutable, InstalarActualizacionSoloConSuEntrada) {
  prueba::CarpetaTemporal tmp;
  // Nothing on its input (or a caller that is not root): nothing is installed, no window.
  const std::string sin_entrada =
      std::string(geteuid() == 0 ? "No se pudo instalar la actualización: lo recibido no es una actualización."
                                 : "No se pudo instalar la actualización: este paso solo lo hace el administrador.") + "\n";
  // Alone, the switch runs and fails with 1. With a path or a mode beside it, it is refused with 2
  // and its own text, not the one for modes.
  const std::pair<Args, SalidaProceso> casos[] = {
      {{"--instalar-actualizacion"}, {1, "", sin_entrada}},
      {{"--instalar-actualizacion", "/tmp/duvanta.deb"}, {2, "", std::string(TEXTO_INSTALAR_SOLO) + "\n"}},
      {{"--ajustar", "--instalar-actualizacion"}, {2, "", std::string(TEXTO_INSTALAR_SOLO) + "\n"}},
  };
  for (const auto& [args, esperado] : casos) {
    auto r = correr_duvanta(tmp.ruta, args);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, esperado) << args.back();
  }
}

TEST(Ejecutable, VersionYAyudaSinVentana) {
  prueba::CarpetaTemporal tmp;
  auto version = correr_duvanta(tmp.ruta, {"--version"});
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, (SalidaProceso{0, "Duvanta " DUVANTA_VERSION_PROYECTO "\n", ""}));
  // A copy with its uninstaller beside it says it is an installed one.
  const auto instalada = tmp.ruta / "instalada";
  std::filesystem::create_directory(instalada);
  std::filesystem::copy_file(DUVANTA_EXE, instalada / "duvanta");
  // An empty file is enough: what counts is that it is there, not what it contains.
  std::ofstream(instalada / "uninstall.exe") << "";
  // Started directly this time, without the helper, because the copy has to run from its own
  // folder to find its neighbour.
  version = ejecutor_real().ejecutar_oculto((instalada / "duvanta").string(), {"--version"});
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, (SalidaProceso{0, "Duvanta " DUVANTA_VERSION_PROYECTO "\n" + std::string(TEXTO_COPIA_INSTALADA) + "\n", ""}));
  auto ayuda = correr_duvanta(tmp.ruta, {"--help"});
  ASSERT_TRUE(ayuda.has_value()) << ayuda.error();
  EXPECT_EQ(*ayuda, (SalidaProceso{0, texto_ayuda(), ""}));
  // Like the modes, alone or not at all; a switch mode beside them runs nothing either.
  const Args mal[] = {{"--version", "x"}, {"--help", "--help"}, {"--ajustar", "--version"}, {"--help", "--encender"}};
  for (const Args& args : mal) {
    auto r = correr_duvanta(tmp.ruta, args);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (SalidaProceso{2, "", std::string(TEXTO_UNA_SOLA_CONSULTA) + "\n"})) << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.ruta / "Duvanta"));
}

// Without a home folder there is no folder of the user's own for the settings and the
// profiles: the start says so and makes nothing anywhere, a shared temporary folder least of all.
TEST(Ejecutable, SinCarpetaPersonalNoArranca) {
  const auto compartida = std::filesystem::temp_directory_path() / "Duvanta";
  const bool habia = std::filesystem::exists(compartida);
  for (const Args& env : {Args{"-u", "HOME"}, Args{"HOME="}, Args{"HOME=casa", "XDG_CONFIG_HOME=ajustes"}}) {
    Args orden = {"-u", "XDG_CONFIG_HOME", "-u", "WAYLAND_DISPLAY"};
    orden.insert(orden.end(), env.begin(), env.end());
    orden.insert(orden.end(), {"DISPLAY=:987", DUVANTA_EXE});
    auto r = ejecutor_real().ejecutar_oculto("env", orden);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (SalidaProceso{1, "", "error al iniciar Duvanta: " + std::string(TEXTO_SIN_CARPETA_PERSONAL) + "\n"}))
        << env.back();
  }
  EXPECT_EQ(std::filesystem::exists(compartida), habia);
}

// The settings folder is the user's alone from the start, also one an older copy left open.
TEST(Ejecutable, LaCarpetaDeAjustesQuedaSoloDelUsuario) {
  prueba::CarpetaTemporal tmp;
  std::filesystem::create_directory(tmp.ruta / "Duvanta");
  std::filesystem::permissions(tmp.ruta / "Duvanta", std::filesystem::perms(0755));
  auto r = correr_duvanta(tmp.ruta, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->codigo_salida, 101u);  // no display here
  EXPECT_EQ(std::filesystem::status(tmp.ruta / "Duvanta").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(Ejecutable, SinPantallaSale101) {
  prueba::CarpetaTemporal tmp;
  // None of these is a known switch, not even "--versión" with its accent, so each one goes on to
  // the normal start and fails there for lack of a display.
  for (const Args& args : {Args{"--Encender"}, Args{"--encender=1"}, Args{"--versión"}, Args{}}) {
    auto r = correr_duvanta(tmp.ruta, args);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->codigo_salida, 101u);
    // Only the beginning is compared; the reason that follows is left open.
    EXPECT_TRUE(r->errores.starts_with("error al iniciar Duvanta")) << r->errores;
  }
}

}  // namespace
}  // namespace duvanta
