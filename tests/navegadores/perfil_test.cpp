/*
 * Checks the settings text and command lines that give each browser family its proxy, then runs
 * whole launches against a scripted system instead of real browsers. Each fixture test fills the
 * system's browser list, may save a choice in the settings folder, and calls abrir_navegador,
 * which prepares the profile on disk before asking the system to start the program. The results
 * are read from the real files in a temporary folder and from the arguments and log lines that the
 * scripted system keeps. Installing and choosing have to come before the launch they are meant to
 * affect.
 */
#include "navegadores/perfil.hpp"

#include <gtest/gtest.h>

#include "lib/config.hpp"

#include <nlohmann/json.hpp>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/catalogo.hpp"

namespace duvanta {
namespace {

using prueba::CarpetaTemporal;
using prueba::leer_archivo;

// The whole string is compared, so the order of the preferences and the final newline count as
// well as the values. The port passed in comes out as a bare number: 10808 gives the socks_port
// line ending in 10808.
TEST(Perfil, UserJsByteABByte) {
  EXPECT_EQ(texto_user_js(10808),
            "user_pref(\"network.proxy.type\", 1);\n"
            "user_pref(\"network.proxy.socks\", \"127.0.0.1\");\n"
            "user_pref(\"network.proxy.socks_port\", 10808);\n"
            "user_pref(\"network.proxy.socks_version\", 5);\n"
            "user_pref(\"network.proxy.socks_remote_dns\", true);\n"
            "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
            "user_pref(\"network.proxy.http\", \"\");\n"
            "user_pref(\"network.proxy.ssl\", \"\");\n"
            "user_pref(\"network.trr.mode\", 5);\n"
            "user_pref(\"network.http.http3.enable\", false);\n"
            "user_pref(\"network.dns.disablePrefetch\", true);\n"
            "user_pref(\"media.peerconnection.ice.proxy_only\", true);\n"
            "user_pref(\"media.peerconnection.ice.default_address_only\", true);\n"
            "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
            "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
            "user_pref(\"network.proxy.failover_direct\", false);\n"
            "user_pref(\"network.proxy.allow_bypass\", false);\n"
            "user_pref(\"network.dns.disabled\", true);\n"
            "user_pref(\"network.connectivity-service.enabled\", false);\n"
            "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
            "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
            "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
            "user_pref(\"trailhead.firstrun.didSeeAboutWelcome\", true);\n"
            "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
            "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
            "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n");
}

TEST(Perfil, ArgumentosYPreferenciasDeChromium) {
  EXPECT_EQ(argumentos_chromium("/h/.config/Duvanta/Perfil Google Chrome", 10809),
            (std::vector<std::string>{
                "--user-data-dir=/h/.config/Duvanta/Perfil Google Chrome",
                "--proxy-server=socks5://127.0.0.1:10809", "--disable-quic",
                "--disable-features=MediaRouter,WebRtcHideLocalIpsWithMdns",
                "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
                "--webrtc-ip-handling-policy=disable_non_proxied_udp", "--no-first-run",
                "--no-default-browser-check",
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"}));
  // Parsing ignores whitespace, so the length is pinned separately: 114 characters is this JSON in
  // compact form, with no spaces or trailing newline.
  EXPECT_EQ(PREFERENCIAS_INICIALES.size(), 114u);
  EXPECT_EQ(nlohmann::ordered_json::parse(PREFERENCIAS_INICIALES),
            nlohmann::ordered_json({{"net", {{"network_prediction_options", 2}}},
                                    {"browser", {{"check_default_browser", false}}},
                                    {"dns_over_https", {{"mode", "off"}}}}));
}

struct Lanzamiento : ::testing::Test {
  // Member order matters: ajustes is built from carpeta, and sistema from ajustes. The settings
  // folder is just a path at this point, so a test can tell whether a launch created it.
  CarpetaTemporal carpeta;
  std::filesystem::path ajustes = carpeta.ruta / "Duvanta";
  prueba::SistemaGuionizado sistema{ajustes};

  // Takes the catalogue's own row, so names and browser family match the real ones, with a made-up
  // path such as /opt/edge. An id missing from the catalogue adds nothing and gives no error.
  void instalar(std::string_view id) {
    for (const auto& fila : CATALOGO_NAVEGADORES)
      if (fila.id == id) sistema.navegadores.push_back(navegador_de(fila, "/opt/" + std::string(id)));
  }
  void elegir(std::string id) { guardar_config(ajustes, Config{.navegador = std::move(id)}); }
  bool lanzado() {
    for (const auto& linea : sistema.registro())
      if (linea.starts_with("lanzar")) return true;
    return false;
  }
};

TEST_F(Lanzamiento, SinNavegadoresNoCreaNada) {
  auto pid = abrir_navegador(sistema, 10808, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(),
            "No encontré navegadores en este equipo (Firefox, Chrome, Edge, Brave, Vivaldi u Opera).");
  EXPECT_FALSE(lanzado());
  // Reading the configuration and finding no browser must both leave the disk untouched.
  EXPECT_FALSE(std::filesystem::exists(ajustes));
}

TEST_F(Lanzamiento, FirefoxReescribeUserJsEnCadaLanzamiento) {
  instalar("firefox");
  instalar("edge");
  const auto perfil = ajustes / "Perfil Firefox";
  // Two ports show that the file follows the current launch: the second round starts from the
  // altered file and must end with the text for 10811.
  for (uint16_t puerto : {10808, 10811}) {
    auto pid = abrir_navegador(sistema, puerto, cargar_config(sistema.carpeta_ajustes()).navegador);
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_EQ(*pid, 4321u);
    EXPECT_EQ(leer_archivo(perfil / "user.js"), texto_user_js(puerto));
    EXPECT_EQ(sistema.argumentos_lanzados,
              (std::vector<std::string>{"-no-remote", "-profile", perfil.string()}));
    // Whatever the user changed inside the browser is put back at the next launch.
    prueba::escribir_archivo(perfil / "user.js", "user_pref(\"network.proxy.type\", 0);\n");
  }
  EXPECT_EQ(sistema.registro().back(), "lanzar /opt/firefox");
  EXPECT_FALSE(std::filesystem::exists(perfil / "Default"));
}

TEST_F(Lanzamiento, ChromiumEscribePreferencesSoloLaPrimeraVez) {
  instalar("firefox");
  instalar("edge");
  // With the same two browsers and no saved choice, Firefox is the one launched, as the previous
  // test shows.
  elegir("edge");
  const auto perfil = ajustes / "Perfil Microsoft Edge";
  ASSERT_TRUE(abrir_navegador(sistema, 10809, cargar_config(sistema.carpeta_ajustes()).navegador));
  EXPECT_EQ(leer_archivo(perfil / "Default" / "Preferences"), PREFERENCIAS_INICIALES);
  EXPECT_EQ(sistema.argumentos_lanzados, argumentos_chromium(perfil, 10809));
  EXPECT_FALSE(std::filesystem::exists(perfil / "user.js"));

  // After the first launch this file belongs to the browser, so different content must survive the
  // second one.
  prueba::escribir_archivo(perfil / "Default" / "Preferences", "{\"del\":\"navegador\"}");
  ASSERT_TRUE(abrir_navegador(sistema, 10809, cargar_config(sistema.carpeta_ajustes()).navegador));
  EXPECT_EQ(leer_archivo(perfil / "Default" / "Preferences"), "{\"del\":\"navegador\"}");
}

// Every profile is its owner's alone: a new one, and one an older copy left open to all.
TEST_F(Lanzamiento, ElPerfilEsSoloDelUsuario) {
  instalar("firefox");
  instalar("edge");
  // Keeps just the nine read, write and execute bits, so a setgid bit inherited from the parent
  // folder would not upset the comparison.
  const auto modo = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & std::filesystem::perms::all; };
  for (const auto& [id, hoja] : {std::pair{"firefox", "Perfil Firefox"}, std::pair{"edge", "Perfil Microsoft Edge"}}) {
    elegir(id);
    const auto perfil = ajustes / hoja;
    ASSERT_TRUE(abrir_navegador(sistema, 10808, id));
    EXPECT_EQ(modo(perfil), std::filesystem::perms::owner_all) << hoja;
    // Opens the existing folder to others; the next launch has to bring 0755 back to 0700, not
    // merely create new folders that way.
    std::filesystem::permissions(perfil, std::filesystem::perms(0755));
    ASSERT_TRUE(abrir_navegador(sistema, 10808, id));
    EXPECT_EQ(modo(perfil), std::filesystem::perms::owner_all) << hoja;
  }
}

TEST_F(Lanzamiento, FallosConElTextoDelSistema) {
  instalar("firefox");
  const auto perfil = ajustes / "Perfil Firefox";

  // A file where the profile folder should be.
  prueba::escribir_archivo(perfil, "x");
  auto pid = abrir_navegador(sistema, 10808, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_FALSE(pid);
  EXPECT_FALSE(pid.error().empty());
  // Failures while preparing the profile carry the bare system text; the prefix belongs to a
  // program that fails to start.
  EXPECT_FALSE(pid.error().starts_with("No se pudo abrir"));
  std::filesystem::remove(perfil);

  // user.js cannot be written.
  std::filesystem::create_directories(perfil / "user.js");
  // A folder named user.js makes opening it for writing fail with EISDIR, and that stops the
  // launch.
  pid = abrir_navegador(sistema, 10808, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), std::generic_category().message(EISDIR));
  // Covers both failures so far, so it has to come before the case that does reach the launch.
  EXPECT_FALSE(lanzado());
  std::filesystem::remove(perfil / "user.js");

  // The executable does not start.
  sistema.resultado_lanzar = fallo("No such file or directory");
  pid = abrir_navegador(sistema, 10808, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "No se pudo abrir Firefox: No such file or directory");
}

// A plain file named Default blocks the folder that Preferences needs. Unlike a failed user.js,
// which holds Firefox's proxy settings, this can be tolerated because Chromium browsers get their
// proxy from the command line.
TEST_F(Lanzamiento, PreferencesQueNoSePuedeEscribirNoImpideElLanzamiento) {
  instalar("chrome");
  prueba::escribir_archivo(ajustes / "Perfil Google Chrome" / "Default", "un archivo");
  EXPECT_TRUE(abrir_navegador(sistema, 10808, cargar_config(sistema.carpeta_ajustes()).navegador));
}

}  // namespace
}  // namespace duvanta
