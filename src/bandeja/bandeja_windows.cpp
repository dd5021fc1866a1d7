/*
 * Keeps one icon in the Windows notification area in step with the stored state and tooltip. crear
 * loads the images and adds the icon; after that fijar changes the stored values and enviar sends
 * them whole. fijar_menu only updates menu_, from which abrir_menu builds a fresh popup each time.
 */
#include "bandeja/bandeja_windows.hpp"

#include <shellapi.h>

#include "bandeja/recursos_windows.hpp"
#include "lib/texto_windows.hpp"

namespace duvanta {
namespace {

// Windows knows the icon by window and this number together, so add, modify and delete must all
// use the same one.
constexpr UINT ID_ICONO = 1;
// Item i gets number 100 + i. It must stay above 0, which TrackPopupMenu returns when nothing is
// chosen.
constexpr UINT PRIMER_COMANDO = 100;

// The caller owns the icon and must free it with DestroyIcon; null when the resource is missing or
// unreadable.
HICON icono_png(std::string_view nombre) {
  auto png = recurso_empaquetado(nombre);
  if (png.empty()) return nullptr;
  // Icon resources may hold PNG data directly.
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                  static_cast<DWORD>(png.size()), TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
}

}  // namespace

BandejaWindows::BandejaWindows() : menu_(PRIMER_COMANDO) {}

Resultado<std::unique_ptr<BandejaWindows>> BandejaWindows::crear(HWND ventana, UINT mensaje) {
  std::unique_ptr<BandejaWindows> b(new BandejaWindows());
  b->ventana_ = ventana;
  b->mensaje_ = mensaje;
  for (auto estado : {EstadoBandeja::detenido, EstadoBandeja::activo, EstadoBandeja::sin_salida}) {
    HICON& i = b->iconos_[static_cast<int>(estado)];
    i = icono_png(std::string(icono_bandeja(estado)) + ".png");
    if (!i) return fallo("no se pudieron leer las imágenes de la bandeja");
  }
  b->tooltip_ = ancho(TOOLTIP_INICIAL);
  // Comes last because enviar reads the window, message, images and tooltip set above.
  if (!b->enviar(NIM_ADD)) return fallo("Shell_NotifyIconW no pudo añadir el icono");
  return b;
}

BandejaWindows::~BandejaWindows() {
  if (ventana_) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = ventana_;
    d.uID = ID_ICONO;
    Shell_NotifyIconW(NIM_DELETE, &d);
  }
  for (HICON i : iconos_)
    if (i) DestroyIcon(i);
}

bool BandejaWindows::enviar(DWORD accion) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = ventana_;
  d.uID = ID_ICONO;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  d.uCallbackMessage = mensaje_;
  d.hIcon = iconos_[static_cast<int>(estado_)];
  lstrcpynW(d.szTip, tooltip_.c_str(), ARRAYSIZE(d.szTip));
  if (!Shell_NotifyIconW(accion, &d)) return false;
  // The version must be set after each add. Version 4 also hides the standard tooltip unless
  // NIF_SHOWTIP is given, as above.
  if (accion == NIM_ADD) {
    d.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &d);
  }
  return true;
}

bool BandejaWindows::recrear() { return enviar(NIM_ADD); }

void BandejaWindows::notificar(const std::string& titulo, const std::string& texto) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = ventana_;
  d.uID = ID_ICONO;
  // With NIF_INFO alone, the image and tooltip stay as they are.
  d.uFlags = NIF_INFO;
  d.dwInfoFlags = NIIF_INFO;
  lstrcpynW(d.szInfoTitle, ancho(titulo).c_str(), ARRAYSIZE(d.szInfoTitle));
  lstrcpynW(d.szInfo, ancho(texto).c_str(), ARRAYSIZE(d.szInfo));
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void BandejaWindows::fijar(EstadoBandeja estado, const std::string& tooltip) {
  estado_ = estado;
  tooltip_ = ancho(tooltip);
  enviar(NIM_MODIFY);
}

void BandejaWindows::fijar_menu(const std::string& texto_boton, const std::string& texto_navegador,
                                bool navegador_activo) {
  menu_.fijar(texto_boton, texto_navegador, navegador_activo);
}

std::optional<std::string> BandejaWindows::abrir_menu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return std::nullopt;
  const auto& items = menu_.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // A separator still uses up an index: at index 3 it leaves 103 unused, and "salir" is 104.
    if (item.id.empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    AppendMenuW(menu, MF_STRING | (item.activo ? MF_ENABLED : MF_GRAYED), menu_.comando(i),
                ancho(item.texto).c_str());
  }
  POINT p{};
  GetCursorPos(&p);
  // The menu closes when the user clicks elsewhere only if our window is in the foreground.
  SetForegroundWindow(ventana_);
  const UINT elegido = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, ventana_, nullptr));
  // An empty message makes the window's queue turn once more, which Windows needs for the menu to
  // close properly after SetForegroundWindow.
  PostMessageW(ventana_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return menu_.id_de(elegido);
}

}  // namespace duvanta
