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

  void fijar(EstadoBandeja estado, const std::string& tooltip);
  // The notification area's balloon (a toast on current Windows).
  void notificar(const std::string& titulo, const std::string& texto);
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
  HICON iconos_[3] = {};  // by EstadoBandeja
  EstadoBandeja estado_ = EstadoBandeja::detenido;
  std::wstring tooltip_;
  MenuBandeja menu_;
};

}  // namespace duvanta
