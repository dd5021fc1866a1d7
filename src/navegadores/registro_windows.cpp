// App Paths read from the registry directly (the same key and value reg.exe queries).
#include <windows.h>

#include "lib/texto_windows.hpp"
#include "navegadores/descubrimiento_windows.hpp"

namespace duvanta {

std::optional<std::string> leer_app_paths_windows(std::string_view colmena, std::string_view exe) {
  HKEY raiz = colmena == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const std::wstring clave =
      ancho("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + std::string(exe));
  // Only REG_SZ, as the reg.exe reading accepts.
  DWORD bytes = 0;
  if (RegGetValueW(raiz, clave.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring valor(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(valor.size() * sizeof(wchar_t));
  if (RegGetValueW(raiz, clave.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, valor.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  valor.resize(valor.find(L'\0'));
  return limpiar_valor_reg(estrecho(valor));
}

}  // namespace duvanta
