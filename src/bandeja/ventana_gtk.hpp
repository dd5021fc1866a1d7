#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "bandeja/comun/puente.hpp"
#include "lib/resultado.hpp"
#include "lib/shell.hpp"

namespace duvanta {

// The main window: "Duvanta", 720 × 680 (at least 520 × 560), centred, showing the page.
class Ventana {
 public:
  struct Eventos {
    // The window has been destroyed (any way); the pointers are gone after this.
    std::function<void()> destruida;
    // Whether a tray icon can bring a hidden window back.
    std::function<bool()> hay_bandeja;
  };

  static Resultado<std::unique_ptr<Ventana>> crear(Puente& puente, Eventos eventos);
  ~Ventana();

  // Show, unminimise and focus, in that order; nothing once the window is gone.
  void mostrar();
  void cerrar();
  void fijar_tema(Tema tema);
  WebKitWebView* vista() const { return vista_; }

 private:
  Ventana() = default;
  static void al_destruir(GtkWidget*, gpointer datos);
  static gboolean al_cambiar_estado(GtkWidget*, GdkEventWindowState* evento, gpointer datos);

  GtkWidget* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  Eventos eventos_;
  gboolean oscuro_del_sistema_ = FALSE;
};

}  // namespace duvanta
