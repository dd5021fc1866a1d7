#include <windows.h>

#include "lib/identidad_proceso.hpp"

namespace duvanta {
namespace {

uint64_t numero(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

}  // namespace

uint32_t pid_propio() { return static_cast<uint32_t>(GetCurrentProcessId()); }

// When the system started, to the minute: the same all through one boot.
std::string id_arranque() {
  FILETIME ahora{};
  GetSystemTimeAsFileTime(&ahora);
  const uint64_t desde = numero(ahora) - GetTickCount64() * 10000;
  return std::to_string(desde / (60ull * 10000000ull));
}

std::optional<uint64_t> inicio_de_proceso(uint32_t pid) {
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return std::nullopt;
  FILETIME creado{}, fin{}, nucleo{}, usuario{};
  DWORD codigo = 0;
  const bool vivo = GetExitCodeProcess(p, &codigo) && codigo == STILL_ACTIVE;
  const bool hecho = GetProcessTimes(p, &creado, &fin, &nucleo, &usuario);
  CloseHandle(p);
  if (!vivo || !hecho) return std::nullopt;
  return numero(creado);
}

}  // namespace duvanta
