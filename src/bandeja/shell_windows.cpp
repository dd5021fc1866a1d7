// Windows shell: a Win32 window hosting WebView2 (our own COM declarations, the runtime found
// by buscar_webview2 and created through its own DLL), the tray icon and the single-instance
// hand-over.
#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>
#include <shlwapi.h>

#include <atomic>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>

#include "bandeja/bandeja_windows.hpp"
#include "bandeja/comun/bandeja.hpp"
#include "bandeja/comun/cableado.hpp"
#include "bandeja/comun/mensajes_webview2.hpp"
#include "bandeja/comun/pagina.hpp"
#include "bandeja/comun/puente.hpp"
#include "bandeja/comun/webview2.hpp"
#include "bandeja/comun/ventana_windows_calculo.hpp"
#include "bandeja/recursos_windows.hpp"
#include "bandeja/shell_arranque.hpp"
#include "bandeja/webview2_com_windows.hpp"
#include "lib/entorno_windows.hpp"
#include "lib/texto.hpp"
#include "lib/texto_windows.hpp"

namespace duvanta {
namespace {

constexpr const wchar_t* CLASE = L"DuvantaVentana";
constexpr const wchar_t* MUTEX = L"Local\\Duvanta-instancia-unica";
// Private messages start at WM_APP (0x8000), so these are 0x8001 and 0x8002 and clear of the
// system's own numbers.
constexpr UINT WM_TAREA = WM_APP + 1;
constexpr UINT WM_BANDEJA = WM_APP + 2;

// ---- COM handler objects -------------------------------------------------------------

template <class I, class... Args>
class Manejador final : public I {
 public:
  // Wraps a std::function as a COM callback object. The count starts at zero and Release deletes
  // the object when it returns to zero, so instances must come from `new`, as manejador makes
  // them.
  explicit Manejador(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** p) override {
    // Only the handler's own interface and IUnknown are answered; for any other id the out pointer
    // is set to null, as COM requires.
    if (IsEqualIID(riid, I::iid) || IsEqualIID(riid, IID_IUnknown)) {
      *p = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *p = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++cuenta_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --cuenta_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... a) override { return f_ ? f_(a...) : S_OK; }

 private:
  std::atomic<ULONG> cuenta_{0};  // the callee takes the first reference
  std::function<HRESULT(Args...)> f_;
};

// Args is deduced from the std::function, which is why callers spell out its type around each
// lambda. The result holds no reference yet: pass it straight to the call that will keep it.
template <class I, class... Args>
I* manejador(std::function<HRESULT(Args...)> f) {
  return new Manejador<I, Args...>(std::move(f));
}

template <class T>
struct Com {
  // An owned COM reference, released on reset or destruction. Assigning `p` directly does not add
  // a reference, so whoever stores a borrowed pointer there must call AddRef first.
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  // For out parameters: the held reference is released before the callee overwrites the pointer,
  // so reuse does not leak. Taking the address therefore always empties the object.
  T** operator&() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Takes ownership of a string that a COM getter allocated: it is converted, then freed with
// CoTaskMemFree. The caller must not use the pointer afterwards; null gives an empty string.
std::string cadena_com(LPWSTR s) {
  if (!s) return {};
  std::string r = estrecho(s);
  CoTaskMemFree(s);
  return r;
}

std::string texto_hresult(HRESULT hr) {
  // "0x" plus eight digits and the terminator need 11 characters: E_FAIL becomes "0x80004005".
  char b[16];
  snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
  return b;
}

// ---- The shell --------------------------------------------------------------------------

class ShellWindows final : public Shell {
 public:
  // Runs `f` on the window's thread (from any thread).
  void en_principal(std::function<void()> f) {
    {
      std::lock_guard g(m_);
      cola_.push_back(std::move(f));
    }
    // Posting only wakes the window's thread; the work itself stays in cola_. A task queued before
    // the window exists posts nothing and waits there until a later WM_TAREA empties the queue.
    if (ventana) PostMessageW(ventana, WM_TAREA, 0, 0);
  }
  void vaciar_cola() {
    for (;;) {
      std::function<void()> f;
      {
        // The lock covers only the removal. A task may then call en_principal itself without
        // deadlocking, and what it adds runs in this same pass. Being already removed, a task that
        // runs a nested message loop, as a dialog does, is not started twice.
        std::lock_guard g(m_);
        if (cola_.empty()) return;
        f = std::move(cola_.front());
        cola_.pop_front();
      }
      f();
    }
  }

  void emitir(const std::string& evento, const nlohmann::ordered_json& carga) override {
    // Converted on the caller's thread and captured by value, so the task depends on nothing the
    // caller owns.
    const std::wstring texto = ancho(evento_webview2(evento, carga));
    en_principal([this, texto] {
      if (vista) vista->PostWebMessageAsJson(texto.c_str());
    });
  }
  void mostrar_ventana() override {
    en_principal([this] { traer(); });
  }
  void fijar_bandeja(EstadoBandeja estado, const std::string& tooltip) override {
    en_principal([this, estado, tooltip] {
      if (bandeja) bandeja->fijar(estado, tooltip);
    });
  }
  void notificar(const std::string& titulo, const std::string& texto) override {
    en_principal([this, titulo, texto] {
      if (bandeja) bandeja->notificar(titulo, texto);
    });
  }
  void fijar_menu(const std::string& boton, const std::string& navegador, bool activo) override {
    en_principal([this, boton, navegador, activo] {
      if (bandeja) bandeja->fijar_menu(boton, navegador, activo);
    });
  }
  void fijar_tema(Tema tema) override {
    en_principal([this, tema] { aplicar_tema(tema); });
  }
  void cerrar_ventana() override {
    en_principal([this] {
      // Posted, so the close is handled as a message of its own after the running task returns.
      if (ventana) PostMessageW(ventana, WM_CLOSE, 0, 0);
    });
  }

  void traer() {
    if (!ventana) return;
    // Minimising with a tray hides the window as well, so it may be both hidden and iconic: it is
    // shown first and restored second. The focus then goes on into the web view, so that typing
    // reaches the page.
    ShowWindow(ventana, SW_SHOW);
    if (IsIconic(ventana)) ShowWindow(ventana, SW_RESTORE);
    SetForegroundWindow(ventana);
    if (controlador) controlador->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void aplicar_tema(Tema tema) {
    if (!ventana) return;
    BOOL oscuro = tema == Tema::oscuro;
    if (tema == Tema::sistema) {
      // Starts at 1, so a missing or unreadable registry value means light. Only a stored 0 turns
      // the title bar dark.
      DWORD claro = 1, bytes = sizeof claro;
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &claro, &bytes);
      oscuro = claro == 0;
    }
    constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_ = 20;
    DwmSetWindowAttribute(ventana, DWMWA_USE_IMMERSIVE_DARK_MODE_, &oscuro, sizeof oscuro);
  }

  void ajustar_vista() {
    if (!controlador || !ventana) return;
    RECT r{};
    GetClientRect(ventana, &r);
    controlador->put_Bounds(r);
  }

  // Null before CreateWindowExW returns and again from WM_DESTROY on; the methods here test it
  // before they touch the window.
  HWND ventana = nullptr;
  std::unique_ptr<BandejaWindows> bandeja;
  Com<ICoreWebView2Environment> entorno;
  Com<ICoreWebView2Controller> controlador;
  Com<ICoreWebView2> vista;
  std::string error_vista;  // set when the webview could not be created
  std::function<void()> al_destruir;

 private:
  std::mutex m_;
  std::deque<std::function<void()>> cola_;
};

// The window procedure finds its shell here. While it is null, messages get the default handling.
ShellWindows* g_shell = nullptr;
UINT g_taskbar_created = 0;
UINT g_mostrar = 0;

LRESULT CALLBACK procedimiento(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ShellWindows* s = g_shell;
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  // Registered messages get their number at run time, so they cannot be switch cases. The second
  // test matters while the number is still 0, which would otherwise match WM_NULL.
  if (msg == g_mostrar && g_mostrar) {
    s->traer();
    return 0;
  }
  if (msg == g_taskbar_created && g_taskbar_created) {
    if (s->bandeja) s->bandeja->recrear();
    return 0;
  }
  switch (msg) {
    case WM_TAREA:
      s->vaciar_cola();
      return 0;
    case WM_GETMINMAXINFO: {
      // Uses `hwnd` and not the shell's handle, because this message already arrives while
      // CreateWindowExW is running and `ventana` is still null.
      const UINT dpi = GetDpiForWindow(hwnd);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = escalar_dpi(ANCHO_MINIMO_VENTANA, dpi);
      info->ptMinTrackSize.y = escalar_dpi(ALTO_MINIMO_VENTANA, dpi);
      return 0;
    }
    case WM_SIZE:
      if (wp == SIZE_MINIMIZED) {
        // With a tray icon, minimising takes the window off the taskbar. Without one it stays
        // there, since nothing else could bring it back. The view is marked invisible either way,
        // and visible again on the next size change that is not a minimise.
        if (s->bandeja) ShowWindow(hwnd, SW_HIDE);
        if (s->controlador) s->controlador->put_IsVisible(FALSE);
      } else {
        if (s->controlador) s->controlador->put_IsVisible(TRUE);
        s->ajustar_vista();
      }
      return 0;
    case WM_MOVE:
      // WebView2 cannot see the parent window move; it has to be told so that its own popups are
      // placed correctly.
      if (s->controlador) s->controlador->NotifyParentWindowPositionChanged();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && s->controlador)
        s->controlador->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DPICHANGED: {
      // Windows suggests a rectangle already scaled for the new DPI. Taking it resizes the window,
      // and the WM_SIZE that follows refits the view.
      const auto* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_BANDEJA:
      // The tray icon's callback carries the mouse event in the low word of `lp`.
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
          s->traer();
          break;
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP:
          // The menu may be closed without a choice; there is then no id and nothing is run.
          if (s->bandeja)
            if (auto id = s->bandeja->abrir_menu()) elegir_item_bandeja(*id, *s);
          break;
      }
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The system ends the process once this returns: close now, clean-up included.
      if (wp) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // The controller is closed while its parent window still exists. The tray goes next, and
      // `ventana` is cleared before al_destruir runs, so work queued from there on posts no
      // message to a dying window. PostQuitMessage then ends the loop in ejecutar_shell.
      if (s->controlador) s->controlador->Close();
      s->bandeja.reset();
      s->ventana = nullptr;
      if (s->al_destruir) s->al_destruir();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- Single instance ----------------------------------------------------------------

// True when another instance runs: its window was asked to come forward.
bool entregar_a_otra(HANDLE& mutex) {
  // The mutex is never locked; that its name exists is the whole signal. The "Local\" prefix
  // limits it to the desktop session, so two signed-in users can each run a copy.
  mutex = CreateMutexW(nullptr, FALSE, MUTEX);
  // GetLastError has to be read right after the creation, before another call changes it. If no
  // mutex can be made, the program starts as if it were alone.
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // The first instance may still be building its window.
  for (int i = 0; i < 50; ++i) {
    // Tries 50 times, 100 ms apart, so about five seconds. If no window turns up the answer is
    // still true: the name is taken, and the caller must not start a second copy.
    if (HWND otra = FindWindowW(CLASE, nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(otra, &pid);
      // Lets the other process take the foreground, which Windows otherwise refuses to a
      // background program. It has to come before the message that makes it try.
      AllowSetForegroundWindow(pid);
      PostMessageW(otra, g_mostrar, 0, 0);
      return true;
    }
    Sleep(100);
  }
  return true;
}

// ---- WebView2 ----------------------------------------------------------------------------

std::string leer_script(std::string_view nombre) { return std::string(recurso_empaquetado(nombre)); }

void responder_recurso(ShellWindows& s, ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> peticion;
  if (FAILED(args->get_Request(&peticion))) return;
  LPWSTR uri = nullptr;
  if (FAILED(peticion->get_Uri(&uri))) return;
  const std::string texto = cadena_com(uri);
  auto ruta = ruta_de_uri(texto);
  std::optional<RecursoPagina> recurso = ruta ? recurso_pagina(*ruta) : std::nullopt;
  // An unreadable address, an unknown path and a missing file all end as empty data, and so share
  // the 404 below.
  std::string_view datos = recurso ? recurso_empaquetado(recurso->nombre) : std::string_view();
  Com<ICoreWebView2WebResourceResponse> respuesta;
  // Unanswered requests would go to the network: a missing file is answered 404 here.
  if (datos.empty()) {
    s.entorno->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &respuesta);
  } else {
    IStream* flujo = SHCreateMemStream(reinterpret_cast<const BYTE*>(datos.data()), static_cast<UINT>(datos.size()));
    const std::wstring cabeceras = ancho(cabeceras_webview2(recurso->nombre));
    s.entorno->CreateWebResourceResponse(flujo, 200, L"OK", cabeceras.c_str(), &respuesta);
    // The response keeps its own reference to the stream; this one came from SHCreateMemStream and
    // is ours to drop.
    if (flujo) flujo->Release();
  }
  if (respuesta) args->put_Response(respuesta.p);
}

// The page's alert and confirm as the program's own dialog: titled "Duvanta", with "Aceptar"
// (and "Cancelar"); Escape cancels. True when accepted.
bool dialogo_propio(HWND padre, const std::wstring& mensaje, bool confirmar) {
  const TASKDIALOG_BUTTON botones[] = {{IDOK, L"Aceptar"}, {IDCANCEL, L"Cancelar"}};
  TASKDIALOGCONFIG c{};
  c.cbSize = sizeof c;
  c.hwndParent = padre;
  // Cancellation is allowed for an alert too, so Escape closes it although it has no "Cancelar"
  // button.
  c.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  c.pszWindowTitle = L"Duvanta";
  c.pszContent = mensaje.c_str();
  c.pButtons = botones;
  // The count picks the buttons: an alert uses only the first entry of the array.
  c.cButtons = confirmar ? 2 : 1;
  c.nDefaultButton = IDOK;
  // Starts as a refusal, and a dialog that cannot be shown also returns false, so only a real
  // press of "Aceptar" accepts.
  int pulsado = IDCANCEL;
  if (FAILED(TaskDialogIndirect(&c, &pulsado, nullptr, nullptr))) return false;
  return pulsado == IDOK;
}

// The dialog is shown once the event has returned (a deferral), never inside it.
void al_dialogo(ShellWindows& s, ICoreWebView2ScriptDialogOpeningEventArgs* a) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND tipo{};
  if (FAILED(a->get_Kind(&tipo))) return;
  const bool confirmar = tipo == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
  if (!confirmar && tipo != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT) return;  // answered "no"
  LPWSTR m = nullptr;
  std::wstring mensaje;
  if (SUCCEEDED(a->get_Message(&m)) && m) {
    mensaje = m;
    CoTaskMemFree(m);
  }
  ICoreWebView2Deferral* aplazo = nullptr;
  // The deferral keeps the page's script waiting after this handler returns. Without one,
  // returning is already the answer, and it is "no".
  if (FAILED(a->GetDeferral(&aplazo)) || !aplazo) return;
  // The task outlives the event, so it needs its own reference to the arguments. Accept has to
  // come before Complete, which sends the answer back; both references are dropped last.
  a->AddRef();
  s.en_principal([&s, a, aplazo, mensaje, confirmar] {
    if (dialogo_propio(s.ventana, mensaje, confirmar)) a->Accept();
    aplazo->Complete();
    aplazo->Release();
    a->Release();
  });
}

// The view cannot be shown: the start-up error path takes `texto` once the window is gone.
HRESULT fallar_vista(ShellWindows& s, std::string texto) {
  s.error_vista = std::move(texto);
  // DestroyWindow runs WM_DESTROY before it returns, and that posts the quit message. The text is
  // stored first and read after the loop. S_OK goes back to WebView2 because the failure has been
  // dealt with here.
  if (s.ventana) DestroyWindow(s.ventana);
  return S_OK;
}

HRESULT al_crear_controlador(ShellWindows& s, Puente& puente, HRESULT hr, ICoreWebView2Controller* c) {
  if (FAILED(hr) || !c) return fallar_vista(s, "no se pudo crear la vista WebView2 (" + texto_hresult(hr) + ")");
  // The callback only lends the controller. Storing it in `p` adds no reference, so one is taken
  // by hand for Com to release.
  c->AddRef();
  s.controlador.p = c;
  if (FAILED(c->get_CoreWebView2(&s.vista))) return fallar_vista(s, "la vista WebView2 no está disponible");
  Com<ICoreWebView2Settings> ajustes;
  if (SUCCEEDED(s.vista->get_Settings(&ajustes))) {
    ajustes->put_IsScriptEnabled(TRUE);
    ajustes->put_IsWebMessageEnabled(TRUE);
    ajustes->put_AreDefaultScriptDialogsEnabled(FALSE);  // the page's alert and confirm are ours
    ajustes->put_IsStatusBarEnabled(FALSE);
    ajustes->put_AreHostObjectsAllowed(FALSE);
    ajustes->put_IsZoomControlEnabled(FALSE);
#ifdef NDEBUG
    ajustes->put_AreDevToolsEnabled(FALSE);
    ajustes->put_AreDefaultContextMenusEnabled(FALSE);
#endif
  }
  // One token serves for all the registrations and is overwritten each time: tokens are only
  // needed to remove a handler, and none is removed here.
  EventRegistrationToken t{};
  s.vista->add_NavigationStarting(
      manejador<ICoreWebView2NavigationStartingEventHandler>(
          std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*)>(
              [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                LPWSTR uri = nullptr;
                // An address that cannot be read is treated as foreign, so the navigation is
                // cancelled.
                if (FAILED(a->get_Uri(&uri)) || !es_de_la_pagina(cadena_com(uri))) a->put_Cancel(TRUE);
                return S_OK;
              })),
      &t);
  s.vista->add_ScriptDialogOpening(
      manejador<ICoreWebView2ScriptDialogOpeningEventHandler>(
          std::function<HRESULT(ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*)>(
              [&s](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* a) {
                al_dialogo(s, a);
                return S_OK;
              })),
      &t);
  s.vista->add_NewWindowRequested(
      manejador<ICoreWebView2NewWindowRequestedEventHandler>(
          std::function<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)>(
              [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
                a->put_Handled(TRUE);  // no window opens
                return S_OK;
              })),
      &t);
  // Only requests that match this filter raise WebResourceRequested, so responder_recurso sees
  // just the page's own origin.
  const std::wstring filtro = ancho(std::string(ORIGEN_WEBVIEW2) + "/*");
  s.vista->AddWebResourceRequestedFilter(filtro.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  s.vista->add_WebResourceRequested(
      manejador<ICoreWebView2WebResourceRequestedEventHandler>(
          std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)>(
              [&s](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
                responder_recurso(s, a);
                return S_OK;
              })),
      &t);
  s.vista->add_WebMessageReceived(
      manejador<ICoreWebView2WebMessageReceivedEventHandler>(
          std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)>(
              [&s, &puente](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                LPWSTR fuente = nullptr, texto = nullptr;
                // Messages from a document outside the page are dropped before their text is read.
                // Those that are not strings, or that leer_mensaje_webview2 does not accept, are
                // ignored without a reply.
                if (FAILED(a->get_Source(&fuente)) || !es_de_la_pagina(cadena_com(fuente))) return S_OK;
                if (FAILED(a->TryGetWebMessageAsString(&texto))) return S_OK;
                auto m = leer_mensaje_webview2(cadena_com(texto));
                if (!m) return S_OK;
                // The id travels with the callback, so that the reply can be matched to its
                // request. The view is tested when the callback runs, since it may have been
                // released by then.
                puente.recibir(m->mensaje, [&s, id = m->id](const std::string& respuesta) {
                  if (s.vista) s.vista->PostWebMessageAsJson(ancho(respuesta_webview2(id, respuesta)).c_str());
                });
                return S_OK;
              })),
      &t);
  // The newline keeps the last line of the first script from running into the second. Navigation
  // waits for the completion callback below, because a script added after the page began to load
  // would miss that document.
  const std::wstring script = ancho(leer_script("~puente_webview2.js") + "\n" + leer_script("~puente.js"));
  s.vista->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), manejador<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                          std::function<HRESULT(HRESULT, LPCWSTR)>([&s](HRESULT, LPCWSTR) {
                            // The bridge is in place: load the page.
                            if (s.vista) s.vista->Navigate(ancho(URI_INICIO_WEBVIEW2).c_str());
                            return S_OK;
                          })));
  s.ajustar_vista();
  c->put_IsVisible(TRUE);
  ShowWindow(s.ventana, SW_SHOW);
  s.traer();
  return S_OK;
}

std::optional<std::string> leer_registro(RaizRegistro raiz, std::string_view clave, std::string_view valor) {
  HKEY base = raiz == RaizRegistro::maquina ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::wstring subclave = ancho(clave), nombre = ancho(valor);
  // Reads the 32-bit view of the registry and accepts only plain strings; a value of another type
  // counts as absent.
  const DWORD banderas = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  DWORD bytes = 0;
  if (RegGetValueW(base, subclave.c_str(), nombre.c_str(), banderas, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // The first call gave the size in bytes, the second fills the buffer. "1.0" takes 8 bytes with
  // its terminator, so 4 + 1 = 5 characters are reserved, and the text is then cut at the first
  // null. If the value grew in between, the second call fails and the value counts as absent.
  std::wstring texto(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(texto.size() * sizeof(wchar_t));
  if (RegGetValueW(base, subclave.c_str(), nombre.c_str(), banderas, nullptr, texto.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  texto.resize(texto.find(L'\0'));
  return estrecho(texto);
}

// The webview's profile (local storage included) lives with the program's other data.
std::filesystem::path carpeta_datos_vista() {
  auto local = leer_entorno_real("LOCALAPPDATA");
  // An unset and an empty LOCALAPPDATA are treated alike: the profile then goes under the
  // temporary folder. With D:\Datos the result is D:\Datos\Duvanta\WebView2.
  std::filesystem::path base = local && !local->empty() ? ruta_de_utf8(*local) : carpeta_temporal_windows();
  return base / "Duvanta" / "WebView2";
}

using CrearEntorno = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace

void mostrar_aviso_de_arranque(const std::string& texto) {
  // Blocks until the user closes the box. It has no owner window, so it also works before the
  // shell exists.
  MessageBoxW(nullptr, ancho(texto).c_str(), L"Duvanta", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

bool entregar_a_copia_abierta() {
  // Every process that registers the same text gets the same number, which is how the running copy
  // recognises the message. It must be set before entregar_a_otra posts it.
  g_mostrar = RegisterWindowMessageW(L"Duvanta-mostrar-ventana");
  HANDLE mutex = nullptr;
  return entregar_a_otra(mutex);
}

Resultado<void> ejecutar_shell(int, char**, Sistema& sistema, Ajustes& ajustes, ColaTrabajos& trabajos) {
  g_mostrar = RegisterWindowMessageW(L"Duvanta-mostrar-ventana");
  g_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  HANDLE mutex = nullptr;
  // Handing over counts as success: the caller gets no error and no window is built.
  if (entregar_a_otra(mutex)) return {};

  const auto programa = ruta_ejecutable_windows();
  // The search reaches the registry, the environment and the disk only through the functions
  // passed in. If the program's own path is unknown, it gets an empty folder.
  auto runtime = buscar_webview2(leer_registro, leer_entorno_real,
                                 programa ? programa->parent_path() : std::filesystem::path(),
                                 [](const std::filesystem::path& p) {
                                   return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
                                 });
  if (!runtime) return fallo(runtime.error());
  HMODULE dll = LoadLibraryW(runtime->dll.c_str());  // kept loaded for the process's lifetime
  // A DLL that does not load and one without this entry point both leave `crear` null and give the
  // same error.
  auto crear = dll ? reinterpret_cast<CrearEntorno>(
                         reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")))
                   : nullptr;
  if (!crear) return fallo("no se pudo cargar WebView2 (" + estrecho(runtime->dll.wstring()) + ")");
  // WebView2 needs a single-threaded apartment with a message loop on the thread that creates it,
  // so this comes before any of its calls.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return fallo("no se pudo iniciar COM");

  ShellWindows shell;
  // Set before the window is created, because CreateWindowExW already sends messages to
  // procedimiento.
  g_shell = &shell;
  // Built after `shell` and so destroyed before it, which keeps the reference it holds to the
  // shell valid for its whole life.
  Cableado cableado(sistema, ajustes, trabajos, shell, [&shell](std::function<void()> f) { shell.en_principal(std::move(f)); });
  shell.al_destruir = [&cableado] { cableado.ventana_destruida(); };

  WNDCLASSEXW clase{};
  clase.cbSize = sizeof clase;
  clase.lpfnWndProc = procedimiento;
  clase.hInstance = GetModuleHandleW(nullptr);
  clase.hIcon = LoadIconW(clase.hInstance, MAKEINTRESOURCEW(1));
  clase.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  clase.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  clase.lpszClassName = CLASE;
  if (!RegisterClassExW(&clase)) return fallo("sin ventana");

  POINT origen{0, 0};
  // The point (0, 0) belongs to the primary monitor. Its work area leaves out the taskbar, so the
  // centred window does not start underneath it.
  HMONITOR monitor = MonitorFromPoint(origen, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  const UINT dpi = GetDpiForSystem();
  const auto r = rectangulo_centrado({info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom},
                                     escalar_dpi(ANCHO_VENTANA, dpi), escalar_dpi(ALTO_VENTANA, dpi));
  shell.ventana = CreateWindowExW(0, CLASE, L"Duvanta", WS_OVERLAPPEDWINDOW, r.izquierda, r.arriba,
                                  r.derecha - r.izquierda, r.abajo - r.arriba, nullptr, nullptr,
                                  clase.hInstance, nullptr);
  if (!shell.ventana) return fallo("sin ventana");
  shell.aplicar_tema(Tema::sistema);

  // The program also runs without a tray icon; minimising then leaves the window on the taskbar.
  if (auto b = BandejaWindows::crear(shell.ventana, WM_BANDEJA))
    shell.bandeja = std::move(*b);
  else
    std::cerr << "bandeja: " << b.error() << std::endl;

  const std::filesystem::path datos = carpeta_datos_vista();
  std::error_code ec;
  // The error code keeps a failure from throwing. Start-up goes on, and creating the environment
  // reports its own result.
  std::filesystem::create_directories(datos, ec);
  // The start is asynchronous: the environment arrives in the first callback, the controller in
  // the second, both delivered through the message loop below. They capture locals by reference,
  // which holds because this function does not return before that loop ends.
  const HRESULT hr = crear(
      true, runtime->version_fija ? 1 : 0, datos.c_str(), nullptr,
      manejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>([&](HRESULT hr, ICoreWebView2Environment* e) {
            if (FAILED(hr) || !e)
              return fallar_vista(shell, "no se pudo crear el entorno WebView2 (" + texto_hresult(hr) + ")");
            e->AddRef();
            shell.entorno.p = e;
            return e->CreateCoreWebView2Controller(
                shell.ventana, manejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                   std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
                                       [&](HRESULT hr2, ICoreWebView2Controller* c) {
                                         return al_crear_controlador(shell, cableado.puente(), hr2, c);
                                       })));
          })));
  // Covers a refusal on the spot, when the callback may never come. The window is destroyed before
  // the loop starts, and the quit message already waiting ends it at once.
  if (FAILED(hr)) fallar_vista(shell, "no se pudo crear el entorno WebView2 (" + texto_hresult(hr) + ")");

  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; either one ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Released here, after the last message and while the shell still exists, with the environment
  // last because the other two came from it.
  shell.vista.reset();
  shell.controlador.reset();
  shell.entorno.reset();
  g_shell = nullptr;
  // A failed view and an ordinary close leave the loop in the same way; only this text tells them
  // apart.
  if (!shell.error_vista.empty()) return fallo(shell.error_vista);
  cableado.terminar();
  return {};
}

}  // namespace duvanta
