/*
 * Locates the WebView2 DLL through callbacks for the registry, the environment and file checks, so
 * the search itself calls no Windows API. A folder named by the environment decides the result
 * alone; otherwise each channel is tried in both registry roots before the next channel. The first
 * candidate that is new enough and has its DLL wins.
 */
#include "bandeja/comun/webview2.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "lib/texto.hpp"

namespace duvanta {
namespace {

constexpr std::array<std::string_view, 4> CANALES = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};
constexpr std::string_view CLAVE_CANAL = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr std::string_view VERSION_MINIMA = "86.0.616.0";

std::filesystem::path dll_en(const std::filesystem::path& carpeta) {
  return carpeta / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

std::vector<uint64_t> numeros(std::string_view v) {
  std::vector<uint64_t> r;
  while (true) {
    const auto punto = v.find('.');
    const auto parte = v.substr(0, punto);
    uint64_t n = 0;
    std::from_chars(parte.data(), parte.data() + parte.size(), n);
    r.push_back(n);
    if (punto == std::string_view::npos) return r;
    v.remove_prefix(punto + 1);
  }
}

}  // namespace

int comparar_version_webview2(std::string_view a, std::string_view b) {
  const auto x = numeros(a), y = numeros(b);
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // Padding the shorter version with zeros makes "86.0" equal to "86.0.0".
    const uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

Resultado<RuntimeWebView2> buscar_webview2(const LeerRegistro& registro, const LeerEntorno& entorno,
                                           const std::filesystem::path& carpeta_programa,
                                           const std::function<bool(const std::filesystem::path&)>& existe) {
  if (auto fija = entorno("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); fija && !fija->empty()) {
    std::filesystem::path carpeta = ruta_de_utf8(*fija);
    if (carpeta.is_relative()) carpeta = carpeta_programa / carpeta;
    if (existe(dll_en(carpeta))) return RuntimeWebView2{dll_en(carpeta), "", true};
    // No fallback to the installed channels: a named folder without the DLL is an error.
    return fallo(std::string(TEXTO_SIN_WEBVIEW2));
  }
  std::vector<std::string_view> canales(CANALES.begin(), CANALES.end());
  if (entorno("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE") == "1") std::reverse(canales.begin(), canales.end());
  for (auto canal : canales) {
    for (auto raiz : {RaizRegistro::maquina, RaizRegistro::usuario}) {
      auto carpeta = registro(raiz, std::string(CLAVE_CANAL) + std::string(canal), "EBWebView");
      if (!carpeta || carpeta->empty()) continue;
      // The value is the version folder; its last component is the version.
      std::string texto = *carpeta;
      while (!texto.empty() && (texto.back() == '\\' || texto.back() == '/')) texto.pop_back();
      const auto barra = texto.find_last_of("\\/");
      const std::string version = barra == std::string::npos ? texto : texto.substr(barra + 1);
      // A folder name that is not a version, such as "abc", reads as 0 and is skipped here too.
      if (comparar_version_webview2(version, VERSION_MINIMA) < 0) continue;
      const auto dll = dll_en(ruta_de_utf8(texto));
      if (existe(dll)) return RuntimeWebView2{dll, version, false};
    }
  }
  return fallo(std::string(TEXTO_SIN_WEBVIEW2));
}

}  // namespace duvanta
