// The running processes with their command lines, from the system itself: a Toolhelp
// snapshot for ids and names, NtQueryInformationProcess for each command line.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstddef>
#include <memory>
#include <optional>

#include "lib/texto_windows.hpp"
#include "navegadores/procesos_nativos.hpp"

namespace duvanta {
namespace {

constexpr auto CLASE_LINEA_COMANDOS = static_cast<PROCESSINFOCLASS>(60);  // ProcessCommandLineInformation

using ConsultarProceso = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

ConsultarProceso consultar_proceso() {
  static const auto funcion = reinterpret_cast<ConsultarProceso>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return funcion;
}

std::string texto_de(const wchar_t* texto, size_t bytes) {
  return estrecho(std::wstring_view(texto, bytes / sizeof(wchar_t)));
}

// Windows 8.1 and later answer the command line directly.
std::optional<std::string> linea_directa(HANDLE h, ConsultarProceso consultar) {
  ULONG largo = 0;
  consultar(h, CLASE_LINEA_COMANDOS, nullptr, 0, &largo);
  if (largo < sizeof(UNICODE_STRING) || largo > (1u << 20)) return std::nullopt;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[largo]);
  if (consultar(h, CLASE_LINEA_COMANDOS, buf.get(), largo, &largo) < 0) return std::nullopt;
  const auto* texto = reinterpret_cast<const UNICODE_STRING*>(buf.get());
  return texto->Buffer ? texto_de(texto->Buffer, texto->Length) : std::string();
}

// Elsewhere (and under wine) it is read from the process's own parameters block.
std::optional<std::string> linea_del_bloque(HANDLE h, ConsultarProceso consultar) {
  PROCESS_BASIC_INFORMATION basica{};
  if (consultar(h, ProcessBasicInformation, &basica, sizeof basica, nullptr) < 0 || !basica.PebBaseAddress)
    return std::nullopt;
  auto leer = [&](const void* donde, void* destino, size_t n) {
    SIZE_T leidos = 0;
    return ReadProcessMemory(h, donde, destino, n, &leidos) && leidos == n;
  };
  PRTL_USER_PROCESS_PARAMETERS parametros = nullptr;
  UNICODE_STRING linea{};
  if (!leer(reinterpret_cast<const char*>(basica.PebBaseAddress) + offsetof(PEB, ProcessParameters), &parametros,
            sizeof parametros) ||
      !parametros ||
      !leer(reinterpret_cast<const char*>(parametros) + offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine), &linea,
            sizeof linea))
    return std::nullopt;
  if (!linea.Buffer || linea.Length == 0) return std::string();
  std::wstring texto(linea.Length / sizeof(wchar_t), L'\0');
  if (!leer(linea.Buffer, texto.data(), texto.size() * sizeof(wchar_t))) return std::nullopt;
  return estrecho(texto);
}

// The command line of a process this user may read; empty when it cannot be read (the
// system's own process list shows no command line for such a process either).
std::string linea_de(DWORD pid) {
  auto consultar = consultar_proceso();
  if (!consultar) return {};
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  std::optional<std::string> linea;
  if (h) {
    linea = linea_directa(h, consultar);
    CloseHandle(h);
  }
  if (!linea && (h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid))) {
    linea = linea_del_bloque(h, consultar);
    CloseHandle(h);
  }
  return linea.value_or("");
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
