#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "lib/sistema.hpp"
#include "lib/navegador.hpp"

namespace duvanta {

// One browser the program knows how to find and launch.
struct NavegadorConocido {
  std::string_view id;
  std::string_view nombre;
  std::string_view exe;                         // App Paths name; "" = no App Paths lookup
  std::span<const std::string_view> rutas;      // relative to the Windows program folders
  std::span<const std::string_view> paquetes;   // executable names of the Linux packages
  bool es_firefox;
};

namespace detalle {
inline constexpr std::string_view RUTAS_FIREFOX[] = {"Mozilla Firefox\\firefox.exe"};
inline constexpr std::string_view RUTAS_CHROME[] = {"Google\\Chrome\\Application\\chrome.exe"};
inline constexpr std::string_view RUTAS_EDGE[] = {"Microsoft\\Edge\\Application\\msedge.exe"};
inline constexpr std::string_view RUTAS_BRAVE[] = {
    "BraveSoftware\\Brave-Browser\\Application\\brave.exe"};
inline constexpr std::string_view RUTAS_VIVALDI[] = {"Vivaldi\\Application\\vivaldi.exe"};
inline constexpr std::string_view RUTAS_OPERA[] = {"Programs\\Opera\\opera.exe"};
inline constexpr std::string_view RUTAS_CHROMIUM[] = {"Chromium\\Application\\chrome.exe"};

inline constexpr std::string_view PAQUETES_FIREFOX[] = {"firefox-esr", "firefox"};
inline constexpr std::string_view PAQUETES_CHROME[] = {"google-chrome-stable", "google-chrome"};
inline constexpr std::string_view PAQUETES_EDGE[] = {"microsoft-edge-stable", "microsoft-edge"};
inline constexpr std::string_view PAQUETES_BRAVE[] = {"brave-browser", "brave"};
inline constexpr std::string_view PAQUETES_VIVALDI[] = {"vivaldi-stable", "vivaldi"};
inline constexpr std::string_view PAQUETES_OPERA[] = {"opera"};
inline constexpr std::string_view PAQUETES_CHROMIUM[] = {"chromium", "chromium-browser"};
}  // namespace detalle

// The order is the discovery order and the order of the browser buttons.
inline constexpr NavegadorConocido CATALOGO_NAVEGADORES[] = {
    {"firefox", "Firefox", "firefox.exe", detalle::RUTAS_FIREFOX, detalle::PAQUETES_FIREFOX, true},
    {"chrome", "Google Chrome", "chrome.exe", detalle::RUTAS_CHROME, detalle::PAQUETES_CHROME, false},
    {"edge", "Microsoft Edge", "msedge.exe", detalle::RUTAS_EDGE, detalle::PAQUETES_EDGE, false},
    {"brave", "Brave", "brave.exe", detalle::RUTAS_BRAVE, detalle::PAQUETES_BRAVE, false},
    {"vivaldi", "Vivaldi", "vivaldi.exe", detalle::RUTAS_VIVALDI, detalle::PAQUETES_VIVALDI, false},
    {"opera", "Opera", "opera.exe", detalle::RUTAS_OPERA, detalle::PAQUETES_OPERA, false},
    // Same file name as Chrome's, so it is found only through its own folder.
    {"chromium", "Chromium", "", detalle::RUTAS_CHROMIUM, detalle::PAQUETES_CHROMIUM, false},
};

// A found browser of that catalogue row.
Navegador navegador_de(const NavegadorConocido& conocido, std::filesystem::path ruta);

// An existing regular file, links followed; a directory or a broken link is not.
bool es_archivo_regular(const std::filesystem::path& ruta);

// The chosen browser (its id, "" for none) when it is installed, else the first browser
// found, else nothing.
std::optional<Navegador> navegador_elegido(Sistema& sistema, std::string_view id);

}  // namespace duvanta
