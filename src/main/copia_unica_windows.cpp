#include <windows.h>

#include "main/copia_unica.hpp"

namespace duvanta {

bool tomar_copia_unica(const std::vector<std::filesystem::path>& carpetas) {
  std::vector<HANDLE> tomadas;
  for (const auto& carpeta : carpetas) {
    if (carpeta.empty()) continue;
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    // Opened without sharing and never closed: a second open fails until the process ends.
    HANDLE h = CreateFileW((carpeta / "duvanta.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
      for (HANDLE t : tomadas) CloseHandle(t);
      return false;
    }
    if (h != INVALID_HANDLE_VALUE) tomadas.push_back(h);
  }
  return true;
}

}  // namespace duvanta
