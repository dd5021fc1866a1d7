/*
 * Checks, on fixed data, how Windows processes are matched to our profiles and how a command line
 * is split into arguments, which decides whether a path counts as a match. The last test gives
 * SistemaWindows native calls made of lambdas and a recorder in place of the process launcher, to
 * see which work still needs a child process. The lambdas share a scan counter and lists with the
 * test body, so the order of its calls matters.
 */
#include "navegadores/procesos_nativos.hpp"

#include <gtest/gtest.h>

#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "navegadores/linea_comandos.hpp"
#include "navegadores/procesos.hpp"
#include "plataforma/sistema_windows.hpp"

namespace duvanta {
namespace {

// A process counts when a whole argument names one of the folders through a profile option, in any
// letter case, as 101 shows. Those with "-contentproc" or "--type=" are marked as helpers. In 108
// the missing quotes split the path at its space, leaving "Perfil" and "Firefox" as separate
// arguments. In 109 the final backslash turns the quote into a literal one, so the path ends in a
// quote and no longer matches.
TEST(ProcesosNativos, SoloElArgumentoExactoDelPerfil) {
  const std::vector<std::string> rutas = {"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox",
                                          "C:\\d\\Duvanta\\Perfil Google Chrome"};
  const std::vector<ProcesoSistema> lista = {
      {4, "System", ""},
      {100, "firefox.exe", "\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -profile \"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox\""},
      {101, "firefox.exe", "firefox.exe -contentproc -Profile \"c:\\users\\jo\\appdata\\roaming\\DUVANTA\\perfil firefox\" 100"},
      // Chromium quotes the value alone; the system's splitting joins it to the option.
      {102, "chrome.exe", "chrome.exe --Type=renderer --user-data-dir=\"C:\\d\\Duvanta\\Perfil Google Chrome\""},
      {103, "firefox.exe", "firefox.exe -profile \"C:\\otro\\Perfil Firefox\""},     // other profile
      {104, "PowerShell.exe", "powershell.exe -profile \"C:\\d\\Duvanta\\Perfil Google Chrome\""},  // a scan
      {105, "duvanta.exe", "duvanta.exe --user-data-dir=\"C:\\d\\Duvanta\\Perfil Google Chrome\""},  // this process
      {106, "notepad.exe", "notepad.exe \"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox\\prefs.js\""},
      {107, "explorer.exe", "explorer.exe \"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox\""},
      {108, "firefox.exe", "firefox.exe -profile C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox"},  // unquoted: two
      {109, "firefox.exe", "firefox.exe -profile \"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox\\\""},  // \" is a quote
      {110, "robocopy.exe", "robocopy.exe \"x --user-data-dir=C:\\d\\Duvanta\\Perfil Google Chrome\""},  // inside one argument
      {111, "msedge.exe", ""},                                                                      // unreadable
  };
  // 105 is passed as our own pid and is left out although its argument matches. 104 also has an
  // option followed by a listed folder, so the arguments alone do not decide.
  EXPECT_EQ(elegir_procesos_del_perfil(lista, 105, rutas),
            (std::vector<ProcesoPerfil>{{100, false}, {101, true}, {102, true}}));
}

TEST(ProcesosNativos, LineaDeComandosComoLaPartesElSistema) {
  // The first argument follows simpler rules than the rest: in the fifth case its quote closes
  // despite the backslash before it, and "b" starts a new argument without any space. Further on,
  // in a "b""c" d, the second quote closes, the third is literal and leaves quoting off, so the
  // fourth opens again and the space and d join the same argument.
  const std::pair<std::string_view, std::vector<std::string>> casos[] = {
      {"", {}},
      {"a.exe", {"a.exe"}},
      {"a.exe   ", {"a.exe"}},
      {"\"C:\\Program Files\\a.exe\" x", {"C:\\Program Files\\a.exe", "x"}},
      // The program takes no escapes; an unclosed quote runs to the end.
      {"\"C:\\a\\\"b c", {"C:\\a\\", "b", "c"}},
      {"\"C:\\a b", {"C:\\a b"}},
      {"a.exe\tb  \t c", {"a.exe", "b", "c"}},
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"a b\"c d\"e f", {"a", "bc de", "f"}},
      {"a \"\"", {"a", ""}},
      {"a \"\" \"\"", {"a", "", ""}},
      {"a \\\\\"b c\" d", {"a", "\\b c", "d"}},       // 2n backslashes: n, quote opens
      {"a \\\"b c", {"a", "\"b", "c"}},                   // 2n+1: n and a literal quote
      {"a \\\\\\\"b", {"a", "\\\"b"}},
      {"a c:\\x\\y\\ z", {"a", "c:\\x\\y\\", "z"}},      // backslashes without a quote stay
      {"a \"b\"\"c\" d", {"a", "b\"c d"}},                   // a quote right after the closing one
      {"a \"\"\"b\"\"\" c", {"a", "\"b\"", "c"}},
      {"a \"\"\"\" b", {"a", "\" b"}},                        // the fourth opens again
      {"a \"b", {"a", "b"}},
      {"a \"b c  ", {"a", "b c  "}},
      {"a \u00f1\"\u00e9 x\"", {"a", "\u00f1\u00e9 x"}},
  };
  // The line is printed on failure because the cases share one check; the loop goes on to the
  // remaining ones.
  for (const auto& [linea, esperado] : casos) EXPECT_EQ(argumentos_de_linea_windows(linea), esperado) << linea;
}

// With the native calls in place, the status poll's scan and the discovery start no child
// process; closing still asks taskkill.
TEST(ProcesosNativos, SistemaWindowsLosUsaEnLugarDeGuionYRegExe) {
  prueba::EjecutorGrabador ejecutor;
  prueba::RelojFalso reloj;
  // Declared before the system, as are the lists, because the lambdas hold references to them.
  int escaneos = 0;
  std::vector<std::string> consultas, vistas;
  SistemaWindows sistema(
      ejecutor, reloj, [](const char*) { return std::nullopt; },
      [] { return std::filesystem::path("C:\\d.exe"); }, lanzar_proceso_visible,
      NativosWindows{
          .procesos_del_perfil =
              [&](const std::vector<std::string>& rutas) {
                vistas = rutas;
                // The first scan sees a main process, 7, and its helper, 8; later scans see
                // nothing, as if the browser had closed when asked.
                return ++escaneos == 1 ? std::vector<ProcesoPerfil>{{7, false}, {8, true}}
                                       : std::vector<ProcesoPerfil>{};
              },
          .app_paths =
              [&](std::string_view colmena, std::string_view exe) {
                consultas.push_back(std::string(colmena) + " " + std::string(exe));
                // No registry entry is found for any browser, so the discovery ends with an empty
                // list.
                return std::nullopt;
              },
      });
  EXPECT_EQ(sistema.procesos_del_perfil(), (std::vector<ProcesoPerfil>{{7, false}, {8, true}}));
  EXPECT_EQ(vistas, rutas_de_perfiles(sistema.carpeta_ajustes()));
  EXPECT_TRUE(sistema.buscar_navegadores().empty());
  // Placed after the scan and the discovery and before the close, so it covers both.
  EXPECT_TRUE(ejecutor.llamadas.empty());
  ASSERT_FALSE(consultas.empty());
  EXPECT_EQ(consultas[0], "HKLM firefox.exe");

  // Without this reset the close would get an empty scan, find nothing to end and never call
  // taskkill.
  escaneos = 0;
  sistema.cerrar_navegador();
  // One call only: the helper 8 is not asked to close, and as the next scan is empty, no forced
  // close follows.
  ASSERT_EQ(ejecutor.llamadas.size(), 1u);
  EXPECT_EQ(ejecutor.llamadas[0].programa, "taskkill.exe");
  EXPECT_EQ(ejecutor.llamadas[0].argumentos, (std::vector<std::string>{"/PID", "7"}));
}

}  // namespace
}  // namespace duvanta
