/*
 * Checks how browser icons become PNG data URLs keyed by browser id, and how the first result is
 * kept. On Windows one PowerShell script covers the whole list and its output is parsed line by
 * line; on Linux the icon is reached through desktop entries and icon folders. The cache tests sit
 * between the two and use a scripted system that counts extractions and can be told to crash.
 * Commands go to a recording runner and Linux files to a temporary folder.
 */
#include "navegadores/iconos_linux.hpp"
#include "navegadores/iconos_windows.hpp"

#include <gtest/gtest.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/ejecutor_grabador.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "lib/base64.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/catalogo.hpp"

namespace duvanta {
namespace {

// Takes id, name and the rest from the catalogue row and only the path from the caller; an unknown
// id throws.
Navegador navegador(std::string_view id, std::filesystem::path ruta) {
  for (const auto& fila : CATALOGO_NAVEGADORES)
    if (fila.id == id) return navegador_de(fila, std::move(ruta));
  throw std::logic_error("not in the catalogue");
}

// The path sits in a PowerShell single-quoted string, where a quote is written twice: O'Brien
// becomes O''Brien. Each browser has its own try, so one that fails prints no line and the others
// still run.
TEST(IconosWindows, UnSoloScriptParaTodos) {
  const std::vector<Navegador> navegadores = {
      navegador("firefox", "C:\\Program Files\\Mozilla Firefox\\firefox.exe"),
      navegador("chrome", "C:\\Users\\O'Brien\\Chrome\\chrome.exe"),
  };
  const std::string script = script_iconos_windows(navegadores);
  EXPECT_EQ(script,
            "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n"
            "Add-Type -AssemblyName System.Drawing\n"
            "try { $b = [System.Drawing.Icon]::ExtractAssociatedIcon('C:\\Program Files\\Mozilla "
            "Firefox\\firefox.exe').ToBitmap(); $m = New-Object IO.MemoryStream; $b.Save($m, "
            "[System.Drawing.Imaging.ImageFormat]::Png); 'firefox|' + "
            "[Convert]::ToBase64String($m.ToArray()) } catch {}\n"
            "try { $b = [System.Drawing.Icon]::ExtractAssociatedIcon('C:\\Users\\O''Brien\\Chrome\\"
            "chrome.exe').ToBitmap(); $m = New-Object IO.MemoryStream; $b.Save($m, "
            "[System.Drawing.Imaging.ImageFormat]::Png); 'chrome|' + "
            "[Convert]::ToBase64String($m.ToArray()) } catch {}\n");

  prueba::EjecutorGrabador ejecutor;
  ejecutor.responder_salida("firefox|iVBOR1\r\nchrome|iVBOR2\r\n");
  EXPECT_EQ(extraer_iconos_windows(ejecutor, navegadores),
            (MapaIconos{{"firefox", "data:image/png;base64,iVBOR1"}, {"chrome", "data:image/png;base64,iVBOR2"}}));
  ASSERT_EQ(ejecutor.llamadas.size(), 1u);
  EXPECT_EQ(ejecutor.llamadas[0].programa, "powershell.exe");
  // The whole script travels as a single argument after -Command, so its spaces and quotes need no
  // further escaping here.
  EXPECT_EQ(ejecutor.llamadas[0].argumentos,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", script}));

  // A PowerShell that cannot start gives an empty map and not an exception. This is the second
  // call; the empty list after it adds none, so the count stays at 2.
  ejecutor.respuestas.push_back(fallo("powershell.exe: not found"));
  EXPECT_TRUE(extraer_iconos_windows(ejecutor, navegadores).empty());
  EXPECT_TRUE(extraer_iconos_windows(ejecutor, {}).empty());
  EXPECT_EQ(ejecutor.llamadas.size(), 2u) << "no browser, no PowerShell";
}

// Each line is trimmed and split at its first bar, so "edge|B|C" keeps "B|C" as data. Lines
// without a bar are dropped, a repeated id takes the later value (DDD replaces AAA), and an empty
// id is kept as a key.
TEST(IconosWindows, LecturaDeLaSalida) {
  EXPECT_EQ(leer_iconos_windows("WARNING: algo\r\n  firefox|AAA  \r\n\r\nedge|B|C\nfirefox|DDD\n|E\n"),
            (MapaIconos{{"firefox", "data:image/png;base64,DDD"},
                        {"edge", "data:image/png;base64,B|C"},
                        {"", "data:image/png;base64,E"}}));
}

// Counts extractions; the first `fallos` of them end abnormally.
struct SistemaDeIconos : prueba::SistemaGuionizado {
  using SistemaGuionizado::SistemaGuionizado;
  int extracciones = 0;
  int fallos = 0;
  MapaIconos extraer_iconos(const std::vector<Navegador>& ns) override {
    // Counted before the possible throw, so crashed extractions are included.
    ++extracciones;
    // With fallos at 1 the first call sees 1 and throws; the second sees 0 and goes on. The
    // counter keeps falling below zero, which still means no failure.
    if (fallos-- > 0) throw std::runtime_error("extraction crashed");
    return SistemaGuionizado::extraer_iconos(ns);
  }
};

TEST(Iconos, LaPrimeraExtraccionQuedaEnCache) {
  prueba::CarpetaTemporal carpeta;
  {
    SistemaDeIconos sistema(carpeta.ruta);
    sistema.navegadores = {navegador("firefox", "/usr/bin/firefox")};
    sistema.iconos = {{"firefox", "data:image/png;base64,AAA"}};
    sistema.fallos = 1;
    CacheIconos cache;
    EXPECT_THROW(iconos_con_cache(cache, sistema), std::runtime_error);
    // A null pointer means nothing is stored yet, as distinct from a stored empty map.
    EXPECT_EQ(cache.leer(), nullptr) << "a crashed extraction is not cached";
    EXPECT_EQ(iconos_con_cache(cache, sistema), sistema.iconos);
    // Emptying the source shows that the next answer comes from the cache.
    sistema.iconos.clear();
    EXPECT_EQ(iconos_con_cache(cache, sistema), (MapaIconos{{"firefox", "data:image/png;base64,AAA"}}));
    // One crashed extraction and one good one; the third request adds none.
    EXPECT_EQ(sistema.extracciones, 2);
  }
  {
    // An empty first answer stays too; with no browser there is no extraction at all.
    SistemaDeIconos sistema(carpeta.ruta);
    CacheIconos cache;
    EXPECT_TRUE(iconos_con_cache(cache, sistema).empty());
    // Browsers and icons appear only after the empty answer was stored, so the same cache goes on
    // answering empty and extraction is never reached.
    sistema.navegadores = {navegador("firefox", "/usr/bin/firefox")};
    sistema.iconos = {{"firefox", "data:image/png;base64,AAA"}};
    EXPECT_TRUE(iconos_con_cache(cache, sistema).empty());
    EXPECT_EQ(sistema.extracciones, 0);
  }
  {
    CacheIconos cache;
    // Storing returns the map the cache holds, which may not be the one passed in: the second call
    // gets the first map back.
    EXPECT_EQ(cache.fijar({{"a", "1"}}), (MapaIconos{{"a", "1"}}));
    EXPECT_EQ(cache.fijar({{"b", "2"}}), (MapaIconos{{"a", "1"}})) << "the later map is dropped";
  }
}

TEST(IconosLinux, IconoDeLaEntradaDeEscritorio) {
  prueba::CarpetaTemporal carpeta;
  const auto datos = carpeta.ruta / "datos";
  // Both start with the eight-byte PNG signature; the digits after it tell which file was picked.
  const std::string png32 = "\x89PNG\r\n\x1a\n32", png64 = "\x89PNG\r\n\x1a\n64";
  prueba::escribir_archivo(datos / "applications" / "otro.desktop",
                           "[Desktop Entry]\nExec=/usr/bin/otro\nIcon=otro\n");
  // The browser is at /usr/bin/firefox-esr and this entry runs /opt/nav/firefox-esr, so they match
  // by file name, with the quotes and %u set aside. The action group comes first with a wrong
  // icon, to show that only the [Desktop Entry] group counts.
  prueba::escribir_archivo(datos / "applications" / "nav.desktop",
                           "[Desktop Action x]\nExec=/opt/nav/firefox-esr --x\nIcon=equivocado\n"
                           "[Desktop Entry]\nName=Nav\nExec=\"/opt/nav/firefox-esr\" %u\nIcon=nav-icono\n");
  prueba::escribir_archivo(datos / "icons/hicolor/32x32/apps/nav-icono.png", png32);
  prueba::escribir_archivo(datos / "icons/hicolor/64x64/apps/nav-icono.png", png64);
  // The extra byte makes this file differ from the 64x64 one, so choosing the larger size would
  // change the result.
  prueba::escribir_archivo(datos / "icons/hicolor/256x256/apps/nav-icono.png", png64 + "x");
  prueba::escribir_archivo(datos / "icons/hicolor/scalable/apps/nav-icono.svg", "<svg/>");
  // Chromium's entry names an icon that is not a PNG.
  prueba::escribir_archivo(datos / "applications" / "chromium.desktop",
                           "[Desktop Entry]\nExec=/usr/bin/chromium %U\nIcon=chromium\n");
  // Has a .png name but no PNG signature, so the content decides and Chromium gets no icon.
  prueba::escribir_archivo(datos / "pixmaps" / "chromium.png", "GIF89a");

  // XDG_DATA_HOME names a folder that does not exist, which must not stop the search in
  // XDG_DATA_DIRS. Brave has no desktop entry, so it is left out of the map and not given an empty
  // value.
  const auto iconos = extraer_iconos_linux(
      {navegador("firefox", "/usr/bin/firefox-esr"), navegador("chromium", "/usr/bin/chromium"),
       navegador("brave", "/usr/bin/brave")},
      prueba::entorno_de({{"XDG_DATA_HOME", (carpeta.ruta / "nada").string()},
                          {"XDG_DATA_DIRS", datos.string()}}));
  EXPECT_EQ(iconos, (MapaIconos{{"firefox", "data:image/png;base64," + base64(png64)}}));
}

}  // namespace
}  // namespace duvanta
