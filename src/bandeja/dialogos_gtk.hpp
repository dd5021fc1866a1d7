#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace duvanta {

// The page's alert and confirm shown as the program's own dialogs: titled "Duvanta", with
// "Aceptar" (and "Cancelar" for a confirm), over `ventana`. A view that automation drives keeps
// WebKit's own dialogs, which the driver answers.
void conectar_dialogos(WebKitWebView* vista, GtkWindow* ventana);

// The dialog for one message; `confirmar` adds "Cancelar". Not yet shown.
GtkWidget* crear_dialogo(GtkWindow* padre, const char* mensaje, bool confirmar);

}  // namespace duvanta
