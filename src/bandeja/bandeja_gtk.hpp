#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "lib/resultado.hpp"
#include "lib/shell.hpp"

typedef struct _AppIndicator AppIndicator;

namespace duvanta {

// The tray icon (Ayatana AppIndicator) with its menu. Menu choices go to the core through
// `shell`. AppIndicator cannot tell a left click (it opens the menu), so the closest thing it
// offers, the secondary activation (middle click), brings the window forward; "Abrir Duvanta"
// is the first menu item for the same reason.
class Bandeja {
 public:
  static Resultado<std::unique_ptr<Bandeja>> crear(Shell& shell);
  ~Bandeja();

  void fijar(EstadoBandeja estado, const std::string& tooltip);
  void fijar_menu(const std::string& texto_boton, const std::string& texto_navegador,
                  bool navegador_activo);
  // A tray host shows the icon, so hiding the window leaves a way back to it.
  bool visible() const { return conectada_; }

 private:
  Bandeja() = default;

  AppIndicator* indicador_ = nullptr;
  GtkWidget* menu_ = nullptr;
  // MenuBandeja: the two items that change later.
  GtkWidget* boton_ = nullptr;
  GtkWidget* navegador_ = nullptr;
  std::string carpeta_iconos_;
  bool conectada_ = false;
};

}  // namespace duvanta
