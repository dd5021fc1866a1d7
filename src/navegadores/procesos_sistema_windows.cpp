// The running processes with their command lines, from the system itself: a Toolhelp
// snapshot for ids and names, NtQueryInformationProcess for each command line.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <memory>

#include "lib/texto_windows.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {
namespace {

constexpr auto CLASE_LINEA_COMANDOS = static_cast<PROCESSINFOCLASS>(60);  // ProcessCommandLineInformation

using ConsultarProceso = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

ConsultarProceso consultar_proceso() {
  static const auto funcion = reinterpret_cast<ConsultarProceso>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return funcion;
}

// The command line of a process this user may query; empty when it cannot be read (as the
// system's own process list shows no command line for it either).
std::string linea_de(DWORD pid) {
  auto consultar = consultar_proceso();
  if (!consultar) return {};
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return {};
  std::string linea;
  ULONG largo = 0;
  consultar(h, CLASE_LINEA_COMANDOS, nullptr, 0, &largo);
  if (largo >= sizeof(UNICODE_STRING) && largo < (1u << 20)) {
    std::unique_ptr<unsigned char[]> buf(new unsigned char[largo]);
    if (consultar(h, CLASE_LINEA_COMANDOS, buf.get(), largo, &largo) >= 0) {
      const auto* texto = reinterpret_cast<const UNICODE_STRING*>(buf.get());
      if (texto->Buffer) linea = estrecho(std::wstring_view(texto->Buffer, texto->Length / sizeof(wchar_t)));
    }
  }
  CloseHandle(h);
  return linea;
}

}  // namespace

std::vector<ProcesoSistema> listar_procesos_windows() {
  std::vector<ProcesoSistema> procesos;
  HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto == INVALID_HANDLE_VALUE) return procesos;
  PROCESSENTRY32W entrada{};
  entrada.dwSize = sizeof entrada;
  for (BOOL hay = Process32FirstW(foto, &entrada); hay; hay = Process32NextW(foto, &entrada))
    procesos.push_back({entrada.th32ProcessID, estrecho(entrada.szExeFile), linea_de(entrada.th32ProcessID)});
  CloseHandle(foto);
  return procesos;
}

uint32_t pid_propio_windows() { return GetCurrentProcessId(); }

}  // namespace duvanta
