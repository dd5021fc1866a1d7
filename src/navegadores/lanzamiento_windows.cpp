// Win32 launch: CreateProcessW suspended, put in the program's job object (which kills what
// it holds when the program's last handle to it closes, also when the program is killed),
// then resumed; the handle owned by a detached waiter.
#include <windows.h>

#include <string>
#include <thread>

#include "lib/utf8.hpp"
#include "navegadores/lanzamiento.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {
namespace {

std::wstring ancho(std::string_view texto) {
  const std::u16string u16 = utf8_a_utf16(texto);
  // wchar_t has 16 bits on Windows, so UTF-16 units copy over one for one, surrogate pairs
  // included.
  return std::wstring(u16.begin(), u16.end());
}

std::string texto_error_windows(DWORD codigo) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // When the system has no text for the code, `n` is 0 and `buf` stays null, which gives an empty
  // string.
  std::u16string texto(buf, buf + n);
  LocalFree(buf);
  // System messages end in a line break, which would split the error text they are put into.
  while (!texto.empty() && (texto.back() == u'\r' || texto.back() == u'\n' || texto.back() == u' '))
    texto.pop_back();
  return utf16_a_utf8(texto);
}

// The job every launched browser joins. Its handle is never closed by the program: the
// system closes it when the process ends, and the job then ends what it holds.
HANDLE trabajo_de_navegadores() {
  static const HANDLE trabajo = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (!h) return HANDLE{};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limites, sizeof limites)) {
      CloseHandle(h);
      return HANDLE{};
    }
    return h;
  }();
  return trabajo;
}

}  // namespace

Resultado<uint32_t> lanzar_proceso_visible(const std::filesystem::path& programa,
                                           const std::vector<std::string>& argumentos) {
  const auto u8 = programa.u8string();
  std::wstring linea = ancho(linea_comandos_windows(std::string(u8.begin(), u8.end()), argumentos));
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION proceso{};
  if (!CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &inicio, &proceso))
    return fallo(texto_error_windows(GetLastError()));
  // A browser that could not join the job would outlive the program: it never runs.
  const HANDLE trabajo = trabajo_de_navegadores();
  if (!trabajo || !AssignProcessToJobObject(trabajo, proceso.hProcess)) {
    const DWORD codigo = trabajo ? GetLastError() : ERROR_INVALID_HANDLE;
    TerminateProcess(proceso.hProcess, 1);
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    return fallo(texto_error_windows(codigo));
  }
  ResumeThread(proceso.hThread);
  CloseHandle(proceso.hThread);
  HANDLE handle = proceso.hProcess;
  std::thread([handle] {
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
  }).detach();
  return static_cast<uint32_t>(proceso.dwProcessId);
}

}  // namespace duvanta
