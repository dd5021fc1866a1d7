// Windows shell. The WebView2 window itself is not built yet: a start finds the runtime
// first, and without one fails with the message the user needs.
#include <windows.h>

#include "bandeja/comun/webview2.hpp"
#include "bandeja/shell_arranque.hpp"
#include "lib/entorno_windows.hpp"
#include "lib/texto_windows.hpp"

namespace duvanta {
namespace {

std::optional<std::string> leer_registro(RaizRegistro raiz, std::string_view clave, std::string_view valor) {
  HKEY base = raiz == RaizRegistro::maquina ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::wstring subclave = ancho(clave), nombre = ancho(valor);
  const DWORD banderas = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  DWORD bytes = 0;
  if (RegGetValueW(base, subclave.c_str(), nombre.c_str(), banderas, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring texto(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(texto.size() * sizeof(wchar_t));
  if (RegGetValueW(base, subclave.c_str(), nombre.c_str(), banderas, nullptr, texto.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  texto.resize(texto.find(L'\0'));
  return estrecho(texto);
}

}  // namespace

Resultado<void> ejecutar_shell(int, char**, Sistema&) {
  const auto programa = ruta_ejecutable_windows();
  auto runtime = buscar_webview2(leer_registro, leer_entorno_real,
                                 programa ? programa->parent_path() : std::filesystem::path(),
                                 [](const std::filesystem::path& p) {
                                   return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
                                 });
  if (!runtime) return fallo(runtime.error());
  return fallo("esta compilación para Windows aún no incluye la ventana (WebView2 " + runtime->version + ")");
}

}  // namespace duvanta
