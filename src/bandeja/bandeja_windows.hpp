#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bandeja/comun/bandeja.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The notification-area icon of `ventana`: clicks arrive there as message `mensaje`.
class BandejaWindows {
 public:
  static Resultado<std::unique_ptr<BandejaWindows>> crear(HWND ventana, UINT mensaje);
  ~BandejaWindows();

  void fijar(bool activo, const std::string& tooltip);
  void fijar_menu(const std::string& texto_boton, const std::string& texto_navegador, bool navegador_activo);
  // Adds the icon again (Explorer restarted).
  bool recrear();
  // Opens the menu at the cursor; the chosen item's id, if any.
  std::optional<std::string> abrir_menu();

 private:
  BandejaWindows();
  bool enviar(DWORD accion);

  HWND ventana_ = nullptr;
  UINT mensaje_ = 0;
  HICON detenido_ = nullptr, activo_ = nullptr;
  bool es_activo_ = false;
  std::wstring tooltip_;
  MenuBandeja menu_;
};

}  // namespace duvanta
