#include <gtk/gtk.h>

#include "bandeja/shell_arranque.hpp"

namespace duvanta {

Resultado<void> ejecutar_shell(int argc, char** argv, Sistema&) {
  if (!gtk_init_check(&argc, &argv)) return fallo("no se pudo abrir la pantalla (DISPLAY)");
  // The window, tray and command bridge plug in here.
  return fallo("la ventana todavía no está disponible");
}

}  // namespace duvanta
