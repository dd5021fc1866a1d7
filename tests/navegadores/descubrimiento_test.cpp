/*
 * Checks how installed browsers are found on Windows and on Linux without needing either set up
 * for real. The Windows search receives its process runner, environment and file check as
 * arguments, so a described machine answers its registry queries and file probes while recording
 * them. The tests then compare the browsers found, and also which queries and paths were tried and
 * in what order. The Linux search gets only an environment, so its test lays out real files,
 * folders and links and points PATH at them.
 */
#include "navegadores/descubrimiento_linux.hpp"
#include "navegadores/descubrimiento_windows.hpp"

#include <gtest/gtest.h>

#include <set>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/ejecutor_grabador.hpp"
#include "navegadores/ayuda.hpp"

namespace duvanta {
namespace {

using prueba::CarpetaTemporal;
using prueba::EjecutorGrabador;

// Imitates the answer of a reg.exe query: a key line, then the default value with its type, with
// CRLF line ends. The key line is the same whatever key was asked, so the tests that use it rely
// on the value line alone.
std::string salida_reg(std::string_view tipo, std::string_view valor) {
  return "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe\r\n"
         "    (Default)    " + std::string(tipo) + "    " + std::string(valor) + "\r\n\r\n";
}

// Surrounding quotes and trailing blanks are removed from the value. An empty REG_SZ gives an
// empty string, which differs from nullopt, the answer when there is no REG_SZ value to read.
TEST(DescubrimientoWindows, ValorDeRegExe) {
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {salida_reg("REG_SZ", "C:\\Program Files\\Mozilla Firefox\\firefox.exe"),
       "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
      {salida_reg("REG_SZ", "\"C:\\Apps\\chrome.exe\"  "), "C:\\Apps\\chrome.exe"},
      {salida_reg("REG_SZ", ""), ""},
      {salida_reg("REG_EXPAND_SZ", "%ProgramFiles%\\x.exe"), std::nullopt},
      {"", std::nullopt},
      // Only the text up to a second REG_SZ counts; later lines are not read.
      {"  (Default)  REG_SZ  C:\\a.exe REG_SZ C:\\b.exe\n  x  REG_SZ  C:\\c.exe\n", "C:\\a.exe"},
  };
  for (const auto& [salida, esperado] : casos) EXPECT_EQ(leer_valor_reg(salida), esperado) << salida;
}

// Starts and ends with a backslash, so hive + APP_PATHS + exe forms the full key with nothing
// added between.
const std::string APP_PATHS = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// A Windows machine described by its registry, environment and files.
struct MaquinaWindows {
  std::map<std::string, std::string> registro;  // key -> reg.exe output
  std::map<std::string, std::string> entorno;
  // Paths that exist, matched as exact text: a doubled backslash or a different case would count
  // as missing.
  std::set<std::string> archivos;
  // Paths the search asked about, in order, whether or not they exist.
  std::vector<std::string> probados;
  EjecutorGrabador ejecutor;

  std::vector<Navegador> detectar() {
    // The callback captures this, so the machine must stay in place while the runner can still
    // call it. It is set again on each detectar(), replacing any responder a test had assigned
    // before.
    ejecutor.responder = [this](const prueba::Llamada& l) -> EjecutorGrabador::Respuesta {
      // Argument 1 is the key in {"query", key, "/ve"}; at() throws if the command has fewer
      // arguments.
      auto it = registro.find(l.argumentos.at(1));
      // The process ran but ended with code 1, which is how reg.exe reports a missing key. Failing
      // to start is a different answer, used in the next test.
      if (it == registro.end()) return SalidaProceso{1, "", "ERROR: no se encontró la clave"};
      return SalidaProceso{0, it->second, ""};
    };
    return detectar_navegadores_windows(ejecutor, prueba::entorno_de(entorno),
                                        [this](const std::filesystem::path& p) {
                                          probados.push_back(p.string());
                                          return archivos.contains(p.string());
                                        });
  }
};

TEST(DescubrimientoWindows, OrdenYReglasDeLosCandidatos) {
  MaquinaWindows m;
  // The 32-bit folder ends in a backslash and the others do not. The paths expected below have a
  // single separator in both cases, so the join must not double it.
  m.entorno = {{"ProgramFiles", "C:\\Program Files"},
               {"ProgramFiles(x86)", "C:\\Program Files (x86)\\"},
               {"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"}};
  // Machine registration wins over the user's and over the program folder.
  m.registro["HKLM" + APP_PATHS + "firefox.exe"] = salida_reg("REG_SZ", "C:\\Maquina\\firefox.exe");
  m.registro["HKCU" + APP_PATHS + "firefox.exe"] = salida_reg("REG_SZ", "C:\\Usuario\\firefox.exe");
  // All three Firefox paths exist, so the result depends on precedence and not on a missing file.
  m.archivos.insert({"C:\\Maquina\\firefox.exe", "C:\\Usuario\\firefox.exe",
                     "C:\\Program Files\\Mozilla Firefox\\firefox.exe"});
  // A quoted user registration.
  m.registro["HKCU" + APP_PATHS + "chrome.exe"] = salida_reg("REG_SZ", "\"C:\\Users\\ana\\Chrome\\chrome.exe\"");
  m.archivos.insert("C:\\Users\\ana\\Chrome\\chrome.exe");
  // A stale registration falls through to the program folder.
  m.registro["HKLM" + APP_PATHS + "msedge.exe"] = salida_reg("REG_SZ", "C:\\Viejo\\msedge.exe");
  // C:\Viejo\msedge.exe is left out of the files, which is what makes that registration stale.
  m.archivos.insert("C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  // REG_EXPAND_SZ gives nothing, and Brave is in no folder.
  m.registro["HKLM" + APP_PATHS + "brave.exe"] = salida_reg("REG_EXPAND_SZ", "C:\\Brave\\brave.exe");
  // The file does exist, so Brave's absence from the result comes from the value's type alone.
  m.archivos.insert("C:\\Brave\\brave.exe");
  // 32-bit folder, per-user Opera, and Chromium in the local folder.
  m.archivos.insert({"C:\\Program Files (x86)\\Vivaldi\\Application\\vivaldi.exe",
                     "C:\\Users\\ana\\AppData\\Local\\Programs\\Opera\\opera.exe",
                     "C:\\Users\\ana\\AppData\\Local\\Chromium\\Application\\chrome.exe"});

  const auto encontrados = m.detectar();

  std::vector<std::pair<std::string, std::string>> obtenidos;
  for (const auto& n : encontrados) obtenidos.emplace_back(n.id, n.ruta.string());
  const std::vector<std::pair<std::string, std::string>> esperados = {
      {"firefox", "C:\\Maquina\\firefox.exe"},
      {"chrome", "C:\\Users\\ana\\Chrome\\chrome.exe"},
      {"edge", "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"},
      {"vivaldi", "C:\\Program Files (x86)\\Vivaldi\\Application\\vivaldi.exe"},
      {"opera", "C:\\Users\\ana\\AppData\\Local\\Programs\\Opera\\opera.exe"},
      {"chromium", "C:\\Users\\ana\\AppData\\Local\\Chromium\\Application\\chrome.exe"},
  };
  EXPECT_EQ(obtenidos, esperados);
  EXPECT_EQ(encontrados[1].nombre, "Google Chrome");
  EXPECT_TRUE(encontrados[0].es_firefox);

  // Two reg.exe runs per row with an App Paths name, machine first; none for Chromium.
  std::vector<std::vector<std::string>> consultas;
  for (const auto& llamada : m.ejecutor.llamadas) {
    EXPECT_EQ(llamada.programa, "reg.exe");
    consultas.push_back(llamada.argumentos);
  }
  // Six names in two hives make 12 queries. HKCU is asked even where HKLM already gave a usable
  // path, as it does for Firefox.
  std::vector<std::vector<std::string>> esperadas;
  for (const char* exe : {"firefox.exe", "chrome.exe", "msedge.exe", "brave.exe", "vivaldi.exe", "opera.exe"})
    for (const char* colmena : {"HKLM", "HKCU"})
      esperadas.push_back({"query", colmena + APP_PATHS + exe, "/ve"});
  EXPECT_EQ(consultas, esperadas);

  // Chromium's candidates are its own folders only, in variable order.
  const std::vector<std::string> candidatos_chromium(m.probados.end() - 3, m.probados.end());
  // Chromium is the last catalogue row, so its probes are the last three recorded. Its file exists
  // only in the third folder, so the first two are tried and missed before it is found.
  EXPECT_EQ(candidatos_chromium, (std::vector<std::string>{
                                     "C:\\Program Files\\Chromium\\Application\\chrome.exe",
                                     "C:\\Program Files (x86)\\Chromium\\Application\\chrome.exe",
                                     "C:\\Users\\ana\\AppData\\Local\\Chromium\\Application\\chrome.exe"}));
}

TEST(DescubrimientoWindows, SinRegExeNiVariablesValidas) {
  MaquinaWindows m;
  m.entorno = {{"ProgramFiles", "C:\\Program Files\xff"}, {"LOCALAPPDATA", "C:\\Local"}};
  // Firefox exists under the folder with the invalid byte, so finding it would show that the
  // variable had been used.
  m.archivos.insert({"C:\\Program Files\xff\\Mozilla Firefox\\firefox.exe", "C:\\Local\\Programs\\Opera\\opera.exe"});
  // reg.exe cannot start: the folders still count; the invalid variable is skipped.
  m.ejecutor.responder = [](const prueba::Llamada&) -> EjecutorGrabador::Respuesta {
    return fallo("No such file or directory");
  };
  // Calls the search directly, because detectar() would overwrite the failing responder.
  const auto encontrados = detectar_navegadores_windows(
      m.ejecutor, prueba::entorno_de(m.entorno),
      [&](const std::filesystem::path& p) { return m.archivos.contains(p.string()); });
  ASSERT_EQ(encontrados.size(), 1u);
  EXPECT_EQ(encontrados[0].id, "opera");
  // Still six names in two hives: a reg.exe that cannot start does not end the later attempts.
  EXPECT_EQ(m.ejecutor.llamadas.size(), 12u);
}

// The package name is the outer order and PATH the inner one: chromium in b beats chromium-browser
// in a, although a comes first in PATH. A candidate that is not executable, is a folder or is a
// broken link is passed over, and the next name is tried.
TEST(DescubrimientoLinux, PaquetesEnElPath) {
  CarpetaTemporal carpeta;
  const auto a = carpeta.ruta / "a", b = carpeta.ruta / "b";
  prueba::escribir_archivo(a / "firefox-esr", "#!/bin/sh\n");               // not executable
  prueba::escribir_archivo(b / "firefox", "#!/bin/sh\n", true);
  prueba::escribir_archivo(a / "chromium-browser", "#!/bin/sh\n", true);
  prueba::escribir_archivo(b / "chromium", "#!/bin/sh\n", true);            // first name wins
  std::filesystem::create_directories(a / "brave-browser");                 // a folder
  prueba::escribir_archivo(carpeta.ruta / "real-brave", "#!/bin/sh\n", true);
  // A link to an executable counts, and the result keeps the link's own path, b/brave, not the
  // path of its target.
  std::filesystem::create_symlink(carpeta.ruta / "real-brave", b / "brave");
  std::filesystem::create_symlink(carpeta.ruta / "nada", a / "google-chrome-stable");
  prueba::escribir_archivo(carpeta.ruta / "rel" / "opera", "#!/bin/sh\n", true);

  // PATH mixes a relative entry, an empty one in the middle and an empty one at the end; none of
  // them adds a browser to the result.
  const auto entorno = prueba::entorno_de({{"PATH", "rel::" + a.string() + ":" + b.string() + ":"}});
  std::vector<std::pair<std::string, std::filesystem::path>> obtenidos;
  for (const auto& n : detectar_navegadores_linux(entorno)) obtenidos.emplace_back(n.id, n.ruta);
  EXPECT_EQ(obtenidos, (std::vector<std::pair<std::string, std::filesystem::path>>{
                           {"firefox", b / "firefox"}, {"brave", b / "brave"}, {"chromium", b / "chromium"}}));
  EXPECT_TRUE(detectar_navegadores_linux(prueba::entorno_de({})).empty());
}

}  // namespace
}  // namespace duvanta
