/*
 * Answers a page's alert and confirm with GTK message dialogs. WebKit's signal reaches
 * al_pedir_dialogo, which builds the dialog, takes a reference on the script dialog and returns
 * TRUE at once; al_responder later records the answer, closes the script dialog and drops that
 * reference. Returning FALSE leaves the request to WebKit's default handling.
 */
#include "bandeja/dialogos_gtk.hpp"

namespace duvanta {
namespace {

void al_responder(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* guion = static_cast<WebKitScriptDialog*>(datos);
  // Only a confirm carries a yes or no. Closing the window gives a response other than OK, so it
  // counts as a refusal.
  if (webkit_script_dialog_get_dialog_type(guion) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(guion, respuesta == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialogo));
  webkit_script_dialog_close(guion);
  webkit_script_dialog_unref(guion);
}

gboolean al_pedir_dialogo(WebKitWebView* vista, WebKitScriptDialog* guion, gpointer datos) {
  const auto tipo = webkit_script_dialog_get_dialog_type(guion);
  if (webkit_web_view_is_controlled_by_automation(vista)) return FALSE;
  if (tipo != WEBKIT_SCRIPT_DIALOG_ALERT && tipo != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* dialogo = crear_dialogo(GTK_WINDOW(datos), webkit_script_dialog_get_message(guion),
                                     tipo == WEBKIT_SCRIPT_DIALOG_CONFIRM);
  // The page waits until the dialog is closed.
  webkit_script_dialog_ref(guion);
  g_signal_connect(dialogo, "response", G_CALLBACK(al_responder), guion);
  gtk_widget_show_all(dialogo);
  return TRUE;
}

}  // namespace

GtkWidget* crear_dialogo(GtkWindow* padre, const char* mensaje, bool confirmar) {
  // The page's text goes in as an argument of "%s", so a message such as "100%d" is shown as
  // written and not read as a format.
  GtkWidget* dialogo = gtk_message_dialog_new(padre, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              confirmar ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                              GTK_BUTTONS_NONE, "%s", mensaje ? mensaje : "");
  gtk_window_set_title(GTK_WINDOW(dialogo), "Duvanta");
  if (confirmar) gtk_dialog_add_button(GTK_DIALOG(dialogo), "Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialogo), "Aceptar", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_OK);
  return dialogo;
}

void conectar_dialogos(WebKitWebView* vista, GtkWindow* ventana) {
  g_signal_connect(vista, "script-dialog", G_CALLBACK(al_pedir_dialogo), ventana);
}

}  // namespace duvanta
