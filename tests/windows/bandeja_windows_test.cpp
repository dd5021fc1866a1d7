// The tray icon against the system's notification area (wine's here): added, changed,
// re-added and removed without crashing.
#include <gtest/gtest.h>
#include <windows.h>

#include "bandeja/bandeja_windows.hpp"
#include "bandeja/recursos_windows.hpp"

namespace duvanta {
namespace {

// Looks up packed resources by name, then takes one tray icon through its states, its menu texts,
// a notification and a re-creation. The icon belongs to a plain window of the test's own, which
// must outlive it. The calls on the icon are not checked one by one: they only have to return.
TEST(BandejaWindows, ImagenesEmpaquetadasSonPng) {
  for (const char* nombre : {"bandeja-activo.png", "bandeja-detenido.png", "bandeja-sin-salida.png", "index.html", "~puente.js"}) {
    auto datos = recurso_empaquetado(nombre);
    EXPECT_FALSE(datos.empty()) << nombre;
  }
  // The first four bytes of the PNG signature show that real image data came back. An unknown name
  // gives an empty result.
  EXPECT_TRUE(recurso_empaquetado("bandeja-activo.png").starts_with("\x89PNG"));
  EXPECT_TRUE(recurso_empaquetado("no-existe.png").empty());
}

TEST(BandejaWindows, AnadeCambiaYQuitaElIcono) {
  WNDCLASSW clase{};
  clase.lpfnWndProc = DefWindowProcW;
  clase.hInstance = GetModuleHandleW(nullptr);
  clase.lpszClassName = L"DuvantaPruebaBandeja";
  RegisterClassW(&clase);
  HWND ventana = CreateWindowW(clase.lpszClassName, L"prueba", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                               nullptr, clase.hInstance, nullptr);
  ASSERT_NE(ventana, nullptr);
  {
    // The inner scope ends the icon while its window still exists.
    auto bandeja = BandejaWindows::crear(ventana, WM_APP + 2);
    // A desktop without a notification area skips the test instead of failing it.
    if (!bandeja) {
      DestroyWindow(ventana);
      GTEST_SKIP() << "the notification area refused the icon: " << bandeja.error();
    }
    (*bandeja)->fijar(EstadoBandeja::activo, "Duvanta · Firefox sale por «Wi-Fi»");
    (*bandeja)->fijar_menu("Parar", "Abrir Firefox", true);
    (*bandeja)->fijar(EstadoBandeja::sin_salida, "Duvanta · Sin conexión por «Wi-Fi»");
    (*bandeja)->notificar("Sin conexión por «Wi-Fi»", "El navegador no navega hasta que vuelva.");
    (*bandeja)->fijar(EstadoBandeja::detenido, "Duvanta · Detenido");
    (*bandeja)->recrear();
  }  // removed here
  EXPECT_TRUE(DestroyWindow(ventana));
}

}  // namespace
}  // namespace duvanta
