/*
 * Pins the browser catalogue row by row, then checks how one browser is picked from those
 * installed and which paths count as regular files. The choice test builds its browsers from
 * catalogue rows, hands them to a scripted system and compares the id that comes back. A settings
 * file is written before each choice and read again after it, to show that choosing does not
 * change it.
 */
#include "navegadores/catalogo.hpp"

#include <gtest/gtest.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "navegadores/ayuda.hpp"

namespace duvanta {
namespace {

using prueba::CarpetaTemporal;

TEST(Catalogo, SieteFilasEnSuOrden) {
  struct Fila {
    std::string id, nombre, exe;
    std::vector<std::string_view> rutas, paquetes;
    bool es_firefox;
  };
  const Fila esperadas[] = {
      {"firefox", "Firefox", "firefox.exe", {"Mozilla Firefox\\firefox.exe"}, {"firefox-esr", "firefox"}, true},
      {"chrome", "Google Chrome", "chrome.exe", {"Google\\Chrome\\Application\\chrome.exe"},
       {"google-chrome-stable", "google-chrome"}, false},
      {"edge", "Microsoft Edge", "msedge.exe", {"Microsoft\\Edge\\Application\\msedge.exe"},
       {"microsoft-edge-stable", "microsoft-edge"}, false},
      {"brave", "Brave", "brave.exe", {"BraveSoftware\\Brave-Browser\\Application\\brave.exe"},
       {"brave-browser", "brave"}, false},
      {"vivaldi", "Vivaldi", "vivaldi.exe", {"Vivaldi\\Application\\vivaldi.exe"},
       {"vivaldi-stable", "vivaldi"}, false},
      {"opera", "Opera", "opera.exe", {"Programs\\Opera\\opera.exe"}, {"opera"}, false},
      {"chromium", "Chromium", "", {"Chromium\\Application\\chrome.exe"}, {"chromium", "chromium-browser"}, false},
  };
  // A different row count stops the test here, because the loop indexes both tables with the same
  // i.
  ASSERT_EQ(std::size(CATALOGO_NAVEGADORES), std::size(esperadas));
  for (size_t i = 0; i < std::size(esperadas); ++i) {
    const auto& fila = CATALOGO_NAVEGADORES[i];
    const auto& e = esperadas[i];
    EXPECT_EQ(fila.id, e.id);
    EXPECT_EQ(fila.nombre, e.nombre);
    EXPECT_EQ(fila.exe, e.exe);
    // Copied into vectors so that == compares contents and order. The order is part of the
    // contract: on Linux an earlier package name beats a later one.
    EXPECT_EQ(std::vector(fila.rutas.begin(), fila.rutas.end()), e.rutas) << e.id;
    EXPECT_EQ(std::vector(fila.paquetes.begin(), fila.paquetes.end()), e.paquetes) << e.id;
    EXPECT_EQ(fila.es_firefox, e.es_firefox) << e.id;
  }
}

// Builds a browser from its catalogue row with a made-up path: "brave" becomes /opt/brave. An id
// outside the catalogue throws, so a typo in a case fails loudly.
Navegador instalado(std::string_view id) {
  for (const auto& fila : CATALOGO_NAVEGADORES)
    if (fila.id == id) return navegador_de(fila, "/opt/" + std::string(id));
  throw std::logic_error("not in the catalogue");
}

TEST(Catalogo, NavegadorElegido) {
  struct Caso {
    std::vector<std::string> instalados;
    std::string guardado;
    std::optional<std::string> elegido;
  };
  const Caso casos[] = {
      {{"firefox", "brave"}, "brave", "brave"},
      {{"edge"}, "firefox", "edge"},            // saved one missing: the first found
      {{"firefox", "chrome"}, "netscape", "firefox"},
      {{"firefox", "chrome"}, "Chrome", "firefox"},  // exact match only
      {{}, "firefox", std::nullopt},
  };
  for (const auto& caso : casos) {
    CarpetaTemporal carpeta;
    prueba::SistemaGuionizado sistema(carpeta.ruta);
    // The order of this list decides the fallback: with firefox and chrome installed and
    // "netscape" saved, the answer is firefox.
    for (const auto& id : caso.instalados) sistema.navegadores.push_back(instalado(id));
    const Config config{.navegador = caso.guardado};
    guardar_config(carpeta.ruta, config);

    const auto elegido = navegador_elegido(sistema, caso.guardado);
    EXPECT_EQ(elegido ? std::optional(elegido->id) : std::nullopt, caso.elegido) << caso.guardado;
    // Compares the whole configuration: with only edge installed and "firefox" saved, edge is used
    // but "firefox" stays on disk.
    EXPECT_EQ(cargar_config(carpeta.ruta), config) << "the saved choice stays";
  }
}

TEST(Catalogo, SoloArchivosRegularesSiguiendoEnlaces) {
  CarpetaTemporal carpeta;
  const auto& d = carpeta.ruta;
  prueba::escribir_archivo(d / "archivo", "x");
  std::filesystem::create_directory(d / "carpeta");
  std::filesystem::create_symlink(d / "archivo", d / "enlace");
  std::filesystem::create_symlink(d / "carpeta", d / "enlace_carpeta");
  // The link can be created although its target does not exist; following it finds nothing, so the
  // answer is false and not an error.
  std::filesystem::create_symlink(d / "nada", d / "roto");
  const std::pair<const char*, bool> casos[] = {
      {"archivo", true}, {"enlace", true}, {"carpeta", false},
      {"enlace_carpeta", false}, {"roto", false}, {"falta", false},
  };
  for (const auto& [nombre, esperado] : casos) EXPECT_EQ(es_archivo_regular(d / nombre), esperado) << nombre;
  EXPECT_FALSE(es_archivo_regular(""));
}

}  // namespace
}  // namespace duvanta
