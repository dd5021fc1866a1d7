#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/carpeta_ajustes.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Where the WebView2 runtime was found: its DLL, its version and how it is installed.
struct RuntimeWebView2 {
  std::filesystem::path dll;  // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::string version;
  bool version_fija = false;  // a fixed-version runtime named by the environment

  bool operator==(const RuntimeWebView2&) const = default;
};

enum class RaizRegistro { maquina, usuario };

// Reads a string value; nothing when the key or value is missing. Machine keys are read in
// the 32-bit view, where the runtime's updater writes them.
using LeerRegistro = std::function<std::optional<std::string>(RaizRegistro raiz, std::string_view clave,
                                                              std::string_view valor)>;

inline constexpr std::string_view TEXTO_SIN_WEBVIEW2 =
    "no se encontró Microsoft Edge WebView2 Runtime; instálalo desde Microsoft y vuelve a abrir Duvanta";

// Finds the runtime without Microsoft's loader: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (a
// fixed-version runtime, relative to the program's folder), else the installed runtimes of
// the channels stable, beta, dev and canary (reversed when WEBVIEW2_RELEASE_CHANNEL_PREFERENCE
// is 1), machine-wide before per-user. A runtime older than 86.0.616.0, or whose DLL is
// missing, is passed over.
Resultado<RuntimeWebView2> buscar_webview2(const LeerRegistro& registro, const LeerEntorno& entorno,
                                           const std::filesystem::path& carpeta_programa,
                                           const std::function<bool(const std::filesystem::path&)>& existe);

// -1, 0 or 1 as `a` is older, equal or newer than `b` (dotted numbers, missing parts 0).
int comparar_version_webview2(std::string_view a, std::string_view b);

}  // namespace duvanta
