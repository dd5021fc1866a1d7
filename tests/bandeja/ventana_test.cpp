// The real program under a private X server and session bus, checked from outside.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>

#include "bandeja/proceso.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "lib/config.hpp"
#include "lib/ejecutor.hpp"

#if DUVANTA_VENTANA
#include <X11/Xlib.h>

#include "bandeja/vigilante_bandeja.hpp"
#include "fakes/leer_archivo.hpp"
#include "main/copia_unica.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/procesos.hpp"
#include "navegadores/procesos_linux.hpp"
#endif

namespace duvanta {
namespace {

using namespace std::chrono_literals;

// Points every variable the program and the X tools read at a private place, and puts them
// back afterwards.
class Entorno {
 public:
  void fijar(const char* nombre, const std::string& valor) {
    guardar(nombre);
    ::setenv(nombre, valor.c_str(), 1);
  }
  void quitar(const char* nombre) {
    guardar(nombre);
    ::unsetenv(nombre);
  }
  ~Entorno() {
    for (auto& [nombre, valor] : previos_)
      valor ? ::setenv(nombre.c_str(), valor->c_str(), 1) : ::unsetenv(nombre.c_str());
  }

 private:
  void guardar(const char* nombre) {
    const char* v = ::getenv(nombre);
    previos_.emplace_back(nombre, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> previos_;
};

struct Privado {
  prueba::CarpetaTemporal tmp;
  Entorno entorno;
  Privado() {
    for (const char* sub : {"config", "datos", "cache", "run"}) std::filesystem::create_directory(tmp.ruta / sub);
    std::filesystem::permissions(tmp.ruta / "run", std::filesystem::perms::owner_all);
    entorno.fijar("XDG_CONFIG_HOME", (tmp.ruta / "config").string());
    entorno.fijar("XDG_DATA_HOME", (tmp.ruta / "datos").string());
    entorno.fijar("XDG_CACHE_HOME", (tmp.ruta / "cache").string());
    entorno.fijar("XDG_RUNTIME_DIR", (tmp.ruta / "run").string());
    entorno.quitar("WAYLAND_DISPLAY");
  }
  std::filesystem::path carpeta_ajustes() const { return tmp.ruta / "config" / "Duvanta"; }
};

TEST(Ventana, SinPantallaNoArranca) {
  Privado p;
  p.entorno.quitar("DISPLAY");
  p.entorno.fijar("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (p.tmp.ruta / "sin-bus").string());
  auto salida = ejecutor_real().ejecutar_oculto(DUVANTA_EXE, {});
  ASSERT_TRUE(salida) << salida.error();
  EXPECT_EQ(salida->codigo_salida, 101u);
  EXPECT_TRUE(salida->errores.starts_with("error al iniciar Duvanta: ")) << salida->errores;
}

#if DUVANTA_VENTANA

constexpr int ANCHO_PANTALLA = 1280, ALTO_PANTALLA = 1024;

// Xvfb and a session bus of our own, for one test.
class VentanaXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pantalla = prueba::leer_linea_fd3(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
         std::to_string(ANCHO_PANTALLA) + "x" + std::to_string(ALTO_PANTALLA) + "x24"},
        (p_.tmp.ruta / "xvfb.txt").string(), xvfb_);
    ASSERT_TRUE(pantalla) << "Xvfb did not start";
    p_.entorno.fijar("DISPLAY", ":" + *pantalla);
    auto bus = prueba::leer_linea_fd3({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                                      (p_.tmp.ruta / "dbus.txt").string(), dbus_);
    ASSERT_TRUE(bus) << "dbus-daemon did not start";
    p_.entorno.fijar("DBUS_SESSION_BUS_ADDRESS", *bus);
    bus_ = *bus;
  }

  // The X tools, bounded: a display that stopped answering fails the test with what it
  // saw instead of holding it until CTest's limit.
  static Ejecutor& x_con_limite() {
    static EjecutorConLimite limitado(ejecutor_real(), std::chrono::seconds(20));
    return limitado;
  }

  std::vector<std::string> ventanas() {
    auto r = x_con_limite().ejecutar_oculto("xdotool", {"search", "--onlyvisible", "--name", "^Duvanta$"});
    std::vector<std::string> ids;
    if (!r) return ids;
    std::istringstream lineas(r->salida);
    for (std::string l; std::getline(lineas, l);)
      if (!l.empty()) ids.push_back(l);
    return ids;
  }

  // Waits until exactly one window is up and answers its id (empty when none came). The id
  // comes from the same search that counted it: a later search may briefly find none.
  // A fresh machine's first window also builds the font caches: it may take a while.
  std::string la_ventana() {
    std::string id;
    prueba::esperar_hasta(
        [&] {
          auto v = ventanas();
          if (v.size() == 1) id = v.front();
          return !id.empty();
        },
        std::chrono::seconds(180));
    return id;
  }

  // What to show when no window came: every window's name and what the program wrote.
  std::string sin_ventana() {
    std::string texto = "no window; windows:";
    auto r = x_con_limite().ejecutar_oculto("xdotool", {"search", "--name", "."});
    std::istringstream lineas(r ? r->salida : "");
    for (std::string l; std::getline(lineas, l);)
      if (!l.empty()) texto += " [" + salida_de("xdotool", {"getwindowname", l}) + "]";
    std::ifstream f(p_.tmp.ruta / "duvanta.txt");
    return texto + "\nthe program wrote:\n" + std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string salida_de(const std::string& programa, const std::vector<std::string>& args) {
    auto r = x_con_limite().ejecutar_oculto(programa, args);
    return r ? r->salida : r.error();
  }

  // A hash of the window's picture, and the picture itself (kept for people to look at).
  std::string firma(const std::string& ventana, const std::string& archivo = "ventana-xvfb.png") {
    x_con_limite().ejecutar_oculto("import", {"-window", ventana, archivo});
    return salida_de("identify", {"-format", "%#", archivo});
  }

  // Waits until the page is painted (a blank view has a handful of colours at most) and
  // stays the same for a second; answers its picture's hash.
  std::optional<std::string> pagina_quieta(const std::string& ventana) {
    std::string antes;
    std::optional<std::string> quieta;
    prueba::esperar_hasta([&] {
      std::this_thread::sleep_for(1s);
      const auto ahora = firma(ventana);
      const bool pintada = std::atoi(salida_de("identify", {"-format", "%k", "ventana-xvfb.png"}).c_str()) > 50;
      if (pintada && ahora == antes) quieta = ahora;
      antes = ahora;
      return quieta.has_value();
    });
    return quieta;
  }

  // The close a window manager asks for: WM_DELETE_WINDOW.
  void pedir_cierre(unsigned long ventana) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ventana;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, ventana, False, NoEventMask, &e);
    XCloseDisplay(x);
  }

  Privado p_;
  std::unique_ptr<prueba::Proceso> xvfb_, dbus_;
  std::string bus_;
};

TEST_F(VentanaXvfb, AbreContestaEsUnicaYCierraLimpio) {
  guardar_config(p_.carpeta_ajustes(), Config{"", "", {}, "brave"});
  prueba::Proceso app({DUVANTA_EXE}, (p_.tmp.ruta / "duvanta.txt").string());
  ASSERT_TRUE(app.iniciado());

  // The window: title, size, centred, minimum size.
  const std::string id = la_ventana();
  ASSERT_FALSE(id.empty()) << sin_ventana();
  const std::string info = salida_de("xwininfo", {"-id", id});
  auto valor = [&](const std::string& clave) {
    std::smatch m;
    return std::regex_search(info, m, std::regex(clave + ":\\s+(-?\\d+)")) ? std::stoi(m[1]) : -1;
  };
  EXPECT_EQ(valor("Width"), 720) << info;
  EXPECT_EQ(valor("Height"), 680) << info;
  EXPECT_EQ(valor("Absolute upper-left X"), (ANCHO_PANTALLA - 720) / 2) << info;
  EXPECT_EQ(valor("Absolute upper-left Y"), (ALTO_PANTALLA - 680) / 2) << info;
  EXPECT_NE(salida_de("xprop", {"-id", id, "WM_NORMAL_HINTS"}).find("minimum size: 520 by 560"),
            std::string::npos);

  // The page is loaded and reaches the bridge, from the keyboard: from the header, Tab to
  // "Actualizar" (after the gear and the big button) lists the browsers, which changes the
  // picture; Tab then reaches the chosen browser and Right chooses the next one, which
  // elegir_navegador stores. The saved "brave" is not installed, so whatever the page
  // stores came from its listing.
  ASSERT_TRUE(pagina_quieta(id)) << "the page was never painted";
  x_con_limite().ejecutar_oculto("xdotool", {"mousemove", "--window", id, "90", "24", "click", "1"});
  x_con_limite().ejecutar_oculto("xdotool", {"key", "--delay", "100", "Tab", "Tab", "Tab"});
  auto quieta = pagina_quieta(id);
  ASSERT_TRUE(quieta);
  x_con_limite().ejecutar_oculto("xdotool", {"key", "Return"});
  ASSERT_TRUE(prueba::esperar_hasta([&] { return firma(id) != *quieta; })) << "the page never listed";
  ASSERT_TRUE(pagina_quieta(id));
  x_con_limite().ejecutar_oculto("xdotool", {"key", "--delay", "100", "Tab", "Right"});
  ASSERT_TRUE(prueba::esperar_hasta([&] {
    const auto navegador = cargar_config(p_.carpeta_ajustes()).navegador;
    return !navegador.empty() && navegador != "brave";
  })) << "the page never stored the choice";

  // A second start hands over and ends; one window remains.
  prueba::Proceso segunda({DUVANTA_EXE}, (p_.tmp.ruta / "segunda.txt").string());
  EXPECT_EQ(segunda.esperar_fin(90s), 0);
  EXPECT_TRUE(app.vivo());
  EXPECT_EQ(ventanas().size(), 1u);

  // Closing the window ends the program with status 0.
  pedir_cierre(std::stoul(id));
  EXPECT_EQ(app.esperar_fin(90s), 0);
  EXPECT_TRUE(ventanas().empty());
}

TEST_F(VentanaXvfb, TerminarEsCerrar) {
  prueba::Proceso app({DUVANTA_EXE}, (p_.tmp.ruta / "duvanta.txt").string());
  ASSERT_FALSE(la_ventana().empty()) << sin_ventana();
  app.senal(SIGTERM);
  EXPECT_EQ(app.esperar_fin(90s), 0);
}

TEST_F(VentanaXvfb, BandejaConSuMenu) {
  prueba::VigilanteBandeja bandeja(bus_);
  guardar_config(p_.carpeta_ajustes(), Config{"", "", {}, "brave"});
  prueba::Proceso app({DUVANTA_EXE}, (p_.tmp.ruta / "duvanta.txt").string());
  ASSERT_TRUE(prueba::esperar_hasta([&] { return bandeja.item().has_value(); })) << "no tray item";

  EXPECT_EQ(bandeja.propiedad_texto("Id"), "bandeja");
  EXPECT_EQ(bandeja.propiedad_texto("Title"), "Duvanta · Detenido");
  EXPECT_EQ(bandeja.propiedad_texto("IconName"), "bandeja-detenido");
  std::vector<std::tuple<std::string, bool>> menu;
  for (const auto& i : bandeja.menu()) menu.emplace_back(i.texto, i.activo);
  EXPECT_EQ(menu, (decltype(menu){{"Abrir Duvanta", true},
                                  {"Abrir el navegador", false},
                                  {"Iniciar", true},
                                  {"", true},
                                  {"Salir (detiene todo)", true}}));

  // "Iniciar" sends "bandeja-boton" to the page, which runs its Start flow: the picture of
  // the window changes (progress label, then the error of a start with nothing chosen).
  const std::string id = la_ventana();
  ASSERT_FALSE(id.empty()) << sin_ventana();
  auto quieta = pagina_quieta(id);
  ASSERT_TRUE(quieta) << "the page never settled";
  ASSERT_TRUE(prueba::esperar_hasta([&] {
    bandeja.pulsar("Iniciar");
    std::this_thread::sleep_for(500ms);
    return firma(id) != *quieta;
  })) << "the event never reached the page";

  // The start fails (nothing chosen): the error comes in the program's own dialog, titled
  // "Duvanta" and over the main window, not in the webview's.
  std::string dialogo;
  ASSERT_TRUE(prueba::esperar_hasta([&] {
    for (const auto& v : ventanas())
      if (v != id) dialogo = v;
    return !dialogo.empty();
  })) << sin_ventana();
  EXPECT_NE(salida_de("xprop", {"-id", dialogo, "_NET_WM_WINDOW_TYPE"}).find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  char padre[32];
  std::snprintf(padre, sizeof padre, "0x%lx", std::stoul(id));
  EXPECT_NE(salida_de("xprop", {"-id", dialogo, "WM_TRANSIENT_FOR"}).find(padre), std::string::npos);
  if (const char* capturas = std::getenv("CAPTURAS")) firma(dialogo, std::string(capturas) + "/dialogo-error.png");
  // Enter is "Aceptar": the dialog goes, the window stays.
  ASSERT_TRUE(prueba::esperar_hasta([&] {
    x_con_limite().ejecutar_oculto("xdotool", {"windowfocus", "--sync", dialogo, "key", "Return"});
    std::this_thread::sleep_for(500ms);
    return ventanas().size() == 1;
  })) << "the dialog stayed";

  // "Salir" is a close of the window.
  EXPECT_TRUE(bandeja.pulsar("Salir (detiene todo)"));
  EXPECT_EQ(app.esperar_fin(90s), 0);
}

// A second copy of the same user on another session bus (another login, a remote session)
// cannot hand over there: it ends with the reason and changes nothing; the first one runs on.
TEST_F(VentanaXvfb, OtraCopiaConOtroBusNoCambiaNada) {
  guardar_config(p_.carpeta_ajustes(), Config{"", "", {}, "brave"});
  const auto ajustes = prueba::leer_archivo(ruta_config(p_.carpeta_ajustes()));
  prueba::Proceso app({DUVANTA_EXE}, (p_.tmp.ruta / "duvanta.txt").string());
  ASSERT_FALSE(la_ventana().empty()) << sin_ventana();

  std::unique_ptr<prueba::Proceso> otro_dbus;
  auto otro_bus = prueba::leer_linea_fd3({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                                         (p_.tmp.ruta / "dbus2.txt").string(), otro_dbus);
  ASSERT_TRUE(otro_bus);
  p_.entorno.fijar("DBUS_SESSION_BUS_ADDRESS", *otro_bus);
  prueba::Proceso segunda({DUVANTA_EXE}, (p_.tmp.ruta / "segunda.txt").string());
  p_.entorno.fijar("DBUS_SESSION_BUS_ADDRESS", bus_);
  EXPECT_EQ(segunda.esperar_fin(90s), 1);
  EXPECT_EQ(prueba::leer_archivo(p_.tmp.ruta / "segunda.txt"), std::string(TEXTO_OTRA_COPIA) + "\n");
  EXPECT_TRUE(app.vivo());
  EXPECT_EQ(ventanas().size(), 1u);
  EXPECT_EQ(prueba::leer_archivo(ruta_config(p_.carpeta_ajustes())), ajustes);
}

// Browsers of the profiles left by a copy that was killed (a tied one's helpers, an untied
// one) are closed by the next start before its window comes.
TEST_F(VentanaXvfb, ElArranqueCierraLosNavegadoresQueQuedaron) {
  const auto bin = p_.tmp.ruta / "bin";
  prueba::escribir_archivo(bin / "firefox-esr", R"(#!/bin/sh
perl -e sleep ayudante --type=renderer "$@" &
perl -e sleep ayudante --type=gpu-process "$@" &
wait
)", true);
  const auto rutas = rutas_de_perfiles(p_.carpeta_ajustes());
  const std::string firefox = (p_.carpeta_ajustes() / "Perfil Firefox").string();
  const std::string chromium = (p_.carpeta_ajustes() / "Perfil Chromium").string();
  prueba::Proceso copia({DUVANTA_LANZADOR_PRUEBA, (bin / "firefox-esr").string(), "+-profile", "+" + firefox},
                        (p_.tmp.ruta / "copia.txt").string());
  prueba::Proceso suelto({"perl", "-e", "sleep", "viejo", "--user-data-dir=" + chromium}, (p_.tmp.ruta / "suelto.txt").string());
  ASSERT_TRUE(prueba::esperar_hasta([&] { return procesos_de_perfiles(rutas).size() == 4; }));
  copia.senal(SIGKILL);
  ASSERT_TRUE(copia.esperar_fin(30s));
  ASSERT_TRUE(prueba::esperar_hasta([&] { return procesos_de_perfiles(rutas).size() == 3; }));

  prueba::Proceso app({DUVANTA_EXE}, (p_.tmp.ruta / "duvanta.txt").string());
  ASSERT_FALSE(la_ventana().empty()) << sin_ventana();
  EXPECT_EQ(procesos_de_perfiles(rutas), std::vector<ProcesoPerfil>{});
  EXPECT_TRUE(suelto.esperar_fin(5s));
}

#endif

}  // namespace
}  // namespace duvanta
