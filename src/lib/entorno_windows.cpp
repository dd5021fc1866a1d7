// Environment, program path and temporary folder, read as UTF-16 and converted to UTF-8.
#include "lib/entorno_windows.hpp"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/resultado.hpp"
#include "lib/texto_windows.hpp"

namespace duvanta {

std::optional<std::string> leer_entorno_real(const char* nombre) {
  const std::wstring clave = ancho(nombre);
  std::vector<wchar_t> buf(256);
  while (true) {
    // A return of 0 means either an empty value or a failure, and success need not reset the last
    // error, so a stale one could make an empty variable look unset.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(clave.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success n leaves out the terminator. A 300-character value first gives 301, the buffer
    // grows to that, and the next call gives 300. The loop also covers a value that grows between
    // calls.
    if (n < buf.size()) return estrecho(std::wstring_view(buf.data(), n));
    buf.resize(n);  // n counts the terminating zero when the buffer was too small
  }
}

Resultado<std::filesystem::path> ruta_ejecutable_windows() {
  std::vector<wchar_t> buf(MAX_PATH);
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fallo(texto_error_windows(GetLastError()));
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is
    // complete. Doubling from 260 stops after a try with 33280.
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    if (buf.size() >= 32768) return fallo(texto_error_windows(ERROR_INSUFFICIENT_BUFFER));
    buf.resize(buf.size() * 2);
  }
}

std::filesystem::path carpeta_temporal_windows() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  // The longest answer is MAX_PATH + 1 = 261 characters plus the terminator; a larger n is a
  // required size and buf holds no path.
  if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buf, n));
}

}  // namespace duvanta
