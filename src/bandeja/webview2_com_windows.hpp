#pragma once
// Our own declarations of the WebView2 COM interfaces (no SDK header, no loader DLL): one
// struct per interface, pure virtual methods only, in the order of the method lists.
#include <windows.h>
#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

#include "bandeja/comun/webview2_abi.hpp"

enum COREWEBVIEW2_MOVE_FOCUS_REASON { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT { COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0 };
enum COREWEBVIEW2_SCRIPT_DIALOG_KIND {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT = 0,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM = 1,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT = 2,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD = 3,
};

// Interfaces that only appear as parameter types.
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// The trailing "..." swallows the IID parts, which a bare declaration has no use for, so both
// passes can share the same table rows.
#define DUVANTA_ADELANTO(nombre, padre, lista, ...) struct nombre;
DUVANTA_INTERFACES_WEBVIEW2(DUVANTA_ADELANTO)
#undef DUVANTA_ADELANTO

#define DUVANTA_METODO(nombre, parametros) virtual HRESULT STDMETHODCALLTYPE nombre parametros = 0;
#define DUVANTA_INTERFAZ(nombre, padre, lista, a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  struct nombre : padre {                                                          \
    static constexpr GUID iid = {a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};       \
    lista(DUVANTA_METODO)                                                          \
  };                                                                               \
  static_assert(sizeof(nombre) == sizeof(void*), #nombre " must hold only its vtable pointer");
DUVANTA_INTERFACES_WEBVIEW2(DUVANTA_INTERFAZ)
#undef DUVANTA_INTERFAZ
#undef DUVANTA_METODO

// Vtable sizes including IUnknown, as the runtime lays them out.
static_assert([] {
  for (const auto& i : duvanta::webview2::INTERFACES) {
    const std::string_view n = i.nombre;
    // The 3 stands for QueryInterface, AddRef and Release, which come first in the vtable.
    // ICoreWebView2 therefore passes with cantidad 58 (3 + 58 = 61) and ICoreWebView2Settings with
    // 18. A count cannot reveal two swapped methods, so their order in the list has to be kept by
    // hand.
    const int slots = 3 + i.cantidad;
    if (n == "ICoreWebView2" && slots != 61) return false;
    if (n == "ICoreWebView2Controller" && slots != 26) return false;
    if (n == "ICoreWebView2Environment" && slots != 8) return false;
    if (n == "ICoreWebView2Settings" && slots != 21) return false;
  }
  return true;
}());
