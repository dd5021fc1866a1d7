// Win32 runner: CreateProcessW with CREATE_NO_WINDOW, stdin on NUL, both pipes drained at
// once. Only the child's three handles are inherited, so runs on other threads never hold
// this child's pipe open.
#include <windows.h>

#include <string>
#include <thread>

#include "lib/ejecutor.hpp"
#include "lib/texto_windows.hpp"
#include "lib/utf8.hpp"

namespace duvanta {
namespace {

// Owns one Win32 handle. cerrar() clears the field, so closing early and the destructor's later
// call cannot close it twice. Null and INVALID_HANDLE_VALUE both count as no handle, because Win32
// calls differ in which one they give on failure.
struct Manija {
  HANDLE h = nullptr;
  Manija() = default;
  explicit Manija(HANDLE valor) : h(valor) {}
  Manija(const Manija&) = delete;
  Manija& operator=(const Manija&) = delete;
  ~Manija() { cerrar(); }
  void cerrar() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Appends until a read fails or brings nothing. ReadFile fails once a pipe's last writing end is
// closed, so that is the normal way out; other read errors end the loop too, and the text read so
// far is kept.
void leer_todo(HANDLE h, std::string& destino) {
  std::string buf(65536, '\0');
  DWORD n = 0;
  while (ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0)
    destino.append(buf.data(), n);
}

// Call it straight after the failing call, since later calls can replace the last error. In a
// return statement the text is built before the destructors close the handles.
Resultado<SalidaProceso> error_de_sistema() { return fallo(texto_error_windows(GetLastError())); }

class EjecutorWindows final : public Ejecutor {
 public:
  Resultado<SalidaProceso> ejecutar_oculto(const std::string& programa,
                                           const std::vector<std::string>& argumentos) override {
    SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE lectura = nullptr, escritura = nullptr;
    if (!CreatePipe(&lectura, &escritura, &heredable, 0)) return error_de_sistema();
    Manija lee_salida(lectura), escribe_salida(escritura);
    if (!CreatePipe(&lectura, &escritura, &heredable, 0)) return error_de_sistema();
    Manija lee_errores(lectura), escribe_errores(escritura);
    // Our ends stay in this process.
    SetHandleInformation(lee_salida.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(lee_errores.h, HANDLE_FLAG_INHERIT, 0);
    Manija nulo(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                            OPEN_EXISTING, 0, nullptr));
    if (nulo.h == INVALID_HANDLE_VALUE) return error_de_sistema();

    HANDLE heredadas[3] = {nulo.h, escribe_salida.h, escribe_errores.h};
    SIZE_T largo = 0;
    // This call is expected to fail: it only writes the size the list needs into largo.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &largo);
    std::string memoria(largo, '\0');
    auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
    if (!InitializeProcThreadAttributeList(atributos, 1, 0, &largo)) return error_de_sistema();
    // Declared after memoria and heredadas, so it is destroyed first: the list is deleted while
    // its buffer and the handle array it refers to still exist.
    struct Lista {
      LPPROC_THREAD_ATTRIBUTE_LIST a;
      ~Lista() { DeleteProcThreadAttributeList(a); }
    } lista{atributos};
    if (!UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredadas,
                                   sizeof heredadas, nullptr, nullptr))
      return error_de_sistema();

    STARTUPINFOEXW inicio{};
    // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires for
    // lpAttributeList to be read.
    inicio.StartupInfo.cb = sizeof inicio;
    inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    inicio.StartupInfo.hStdInput = nulo.h;
    inicio.StartupInfo.hStdOutput = escribe_salida.h;
    inicio.StartupInfo.hStdError = escribe_errores.h;
    inicio.lpAttributeList = atributos;

    std::wstring linea = ancho(linea_comandos_windows(programa, argumentos));
    PROCESS_INFORMATION proceso{};
    // CreateProcessW may write into the command line, hence the mutable buffer. Inheritance must
    // be TRUE even with a handle list, which only narrows what is inherited.
    if (!CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &inicio.StartupInfo, &proceso))
      return error_de_sistema();
    Manija hilo(proceso.hThread), hijo(proceso.hProcess);
    // Only the child holds the writing ends now: the reads end when it does.
    escribe_salida.cerrar();
    escribe_errores.cerrar();
    nulo.cerrar();

    std::string salida, errores;
    // A child that fills a pipe blocks until someone reads it. Reading one pipe to its end before
    // the other could leave both processes waiting forever. errores belongs to this thread until
    // the join.
    std::thread lector_errores([&] { leer_todo(lee_errores.h, errores); });
    leer_todo(lee_salida.h, salida);
    lector_errores.join();

    // The child can close its outputs and still be running; its exit code would then read as 259
    // (STILL_ACTIVE).
    WaitForSingleObject(hijo.h, INFINITE);
    DWORD codigo = 0;
    GetExitCodeProcess(hijo.h, &codigo);
    // A nonzero exit code is still a successful result here. Converting the whole text at once
    // keeps characters split between two reads intact.
    return SalidaProceso{static_cast<uint32_t>(codigo), utf8_con_reemplazo(salida),
                         utf8_con_reemplazo(errores)};
  }

  // No handles are inherited and none are kept: the child may outlive this process.
  Resultado<void> lanzar_oculto(const std::string& programa,
                                const std::vector<std::string>& argumentos) override {
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    std::wstring linea = ancho(linea_comandos_windows(programa, argumentos));
    PROCESS_INFORMATION proceso{};
    if (!CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &inicio,
                        &proceso))
      return fallo(texto_error_windows(GetLastError()));
    // Closing these handles does not end the child. Success means only that it started.
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    return {};
  }
};

}  // namespace

Ejecutor& ejecutor_real() {
  static Ejecutor& ejecutor = *new EjecutorWindows;  // never destroyed, as sistema_actual()
  return ejecutor;
}

}  // namespace duvanta
