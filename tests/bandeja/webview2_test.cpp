/*
 * Runs the search for the WebView2 runtime against a machine that exists only in memory: two maps
 * stand for the registry and the environment, and a set for the files on disk. Maquina hands them
 * to buscar_webview2 as callbacks, so each table row fully decides what the search can find. The
 * rows check the chosen DLL, its version and the fixed-folder mark, or the error text. Version
 * comparison has a table of its own.
 */
#include "bandeja/comun/webview2.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/texto.hpp"

namespace duvanta {
namespace {

const std::string ESTABLE = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string BETA = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::string CANARIO = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

std::filesystem::path dll(const std::string& carpeta) {
  return ruta_de_utf8(carpeta) / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

// A default Maquina has nothing installed. The table fills it by position, so the order of its
// three members is part of every row.
struct Maquina {
  std::map<std::pair<RaizRegistro, std::string>, std::string> registro;
  std::map<std::string, std::string> entorno;
  std::set<std::filesystem::path> archivos;

  Resultado<RuntimeWebView2> buscar() {
    // The last callback and the program folder complete the picture: a relative fixed folder such
    // as "runtime" is expected under C:\Programas\Duvanta.
    return buscar_webview2(
        [&](RaizRegistro raiz, std::string_view clave, std::string_view valor) -> std::optional<std::string> {
          // The value name is checked here instead of being part of the map key, so a query for
          // another name fails the test.
          EXPECT_EQ(valor, "EBWebView");
          auto it = registro.find({raiz, std::string(clave)});
          if (it == registro.end()) return std::nullopt;
          return it->second;
        },
        [&](const char* n) -> std::optional<std::string> {
          auto it = entorno.find(n);
          if (it == entorno.end()) return std::nullopt;
          return it->second;
        },
        "C:\\Programas\\Duvanta", [&](const std::filesystem::path& p) { return archivos.contains(p); });
  }
};

TEST(WebView2, ReglasDeBusqueda) {
  // The last folder name is the expected version. USU is newer than MAQ, so a row where MAQ wins
  // shows that the root outranks the version.
  const std::string MAQ = "C:\\EdgeWebView\\Application\\120.0.2210.91";
  const std::string USU = "C:\\Users\\Jose\\AppData\\Local\\EdgeWebView\\Application\\121.0.1.0";
  const std::string VIEJA = "C:\\EdgeWebView\\Application\\85.0.564.0";
  struct Caso {
    const char* nombre;
    Maquina m;
    std::optional<RuntimeWebView2> esperado;
  };
  const std::vector<Caso> casos = {
      {"nada instalado", {}, std::nullopt},
      {"estable de la maquina", {{{{RaizRegistro::maquina, ESTABLE}, MAQ}}, {}, {dll(MAQ)}},
       RuntimeWebView2{dll(MAQ), "120.0.2210.91", false}},
      {"maquina antes que usuario",
       {{{{RaizRegistro::maquina, ESTABLE}, MAQ}, {{RaizRegistro::usuario, ESTABLE}, USU}}, {}, {dll(MAQ), dll(USU)}},
       RuntimeWebView2{dll(MAQ), "120.0.2210.91", false}},
      {"sin la DLL se pasa al usuario",
       {{{{RaizRegistro::maquina, ESTABLE}, MAQ}, {{RaizRegistro::usuario, ESTABLE}, USU}}, {}, {dll(USU)}},
       RuntimeWebView2{dll(USU), "121.0.1.0", false}},
      {"version vieja se salta",
       {{{{RaizRegistro::maquina, ESTABLE}, VIEJA}, {{RaizRegistro::maquina, BETA}, MAQ + "\\"}}, {}, {dll(VIEJA), dll(MAQ)}},
       RuntimeWebView2{dll(MAQ), "120.0.2210.91", false}},
      {"preferencia 1 empieza por canary",
       {{{{RaizRegistro::maquina, ESTABLE}, MAQ}, {{RaizRegistro::usuario, CANARIO}, USU}},
        {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"}}, {dll(MAQ), dll(USU)}},
       RuntimeWebView2{dll(USU), "121.0.1.0", false}},
      {"carpeta fija relativa al programa",
       {{{{RaizRegistro::maquina, ESTABLE}, MAQ}}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "runtime"}},
        {dll(MAQ), ruta_de_utf8("C:\\Programas\\Duvanta") / "runtime" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"}},
       RuntimeWebView2{ruta_de_utf8("C:\\Programas\\Duvanta") / "runtime" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", "", true}},
      {"carpeta fija sin DLL no busca otra",
       {{{{RaizRegistro::maquina, ESTABLE}, MAQ}}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\no"}}, {dll(MAQ)}},
       std::nullopt},
  };
  // A copy, because the table is const and buscar is not.
  for (auto caso : casos) {
    auto r = caso.m.buscar();
    if (caso.esperado) {
      ASSERT_TRUE(r.has_value()) << caso.nombre << ": " << r.error();
      EXPECT_EQ(*r, *caso.esperado) << caso.nombre;
    } else {
      ASSERT_FALSE(r.has_value()) << caso.nombre;
      EXPECT_EQ(r.error(), TEXTO_SIN_WEBVIEW2) << caso.nombre;
    }
  }
}

TEST(WebView2, ComparaVersiones) {
  // Results must be exactly -1, 0 or 1. A missing fourth part equals zero, and parts compare as
  // numbers: 91 is below 100, although as text it would sort after it.
  struct Caso {
    const char* a;
    const char* b;
    int esperado;
  } casos[] = {{"86.0.616.0", "86.0.616.0", 0}, {"86.0.616", "86.0.616.0", 0}, {"100.0.0.0", "86.0.616.0", 1},
               {"86.0.615.99", "86.0.616.0", -1}, {"120.0.2210.91", "120.0.2210.100", -1}};
  for (const auto& c : casos) EXPECT_EQ(comparar_version_webview2(c.a, c.b), c.esperado) << c.a << " " << c.b;
}

}  // namespace
}  // namespace duvanta
