#include "bandeja/ventana_gtk.hpp"

#include <string>

#include "bandeja/comun/pagina.hpp"
#include "bandeja/dialogos_gtk.hpp"
#include "bandeja/esquema_gtk.hpp"
#include "bandeja/puente_gtk.hpp"

namespace duvanta {
namespace {

constexpr int ANCHO = 720, ALTO = 680, ANCHO_MINIMO = 520, ALTO_MINIMO = 560;

// The page may only navigate within its own origin; it opens no other windows.
gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                    gpointer) {
  // FALSE leaves the decision to WebKit's default handling.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* accion = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    if (uri && std::string_view(uri).starts_with(std::string(ESQUEMA_PAGINA) + "://")) return FALSE;
  }
  // Reached by requests for a new window, by navigation outside the page's scheme and by a missing
  // address. TRUE tells WebKit that the decision has been made here.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A WebDriver session started the program (WebKitWebDriver sets this variable): only then may
// automation drive the page.
bool bajo_automatizacion() {
  const char* servidor = g_getenv("WEBKIT_INSPECTOR_SERVER");
  // A variable that is set but empty counts as no automation.
  return servidor && *servidor;
}

// The session's browsing context is the page's own view; no second view is ever made.
WebKitWebView* dar_vista(WebKitAutomationSession*, gpointer datos) {
  auto* ventana = static_cast<Ventana*>(datos);
  return ventana->vista();
}

void al_iniciar_automatizacion(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer datos) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Duvanta");
  webkit_application_info_set_version(info, 1, 7, 0);
  webkit_automation_session_set_application_info(sesion, info);
  webkit_application_info_unref(info);
  // The Ventana pointer is handed on so that dar_vista can return its view.
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(dar_vista), datos);
}

WebKitWebContext* crear_contexto() {
  // Persistent, so the page's local storage survives restarts.
  const std::string datos = std::string(g_get_user_data_dir()) + "/Duvanta/webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/Duvanta/webview";
  WebKitWebsiteDataManager* gestor = webkit_website_data_manager_new(
      "base-data-directory", datos.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(gestor);
  // The context holds its own reference to the manager.
  g_object_unref(gestor);
  registrar_esquema(contexto);
  return contexto;
}

}  // namespace

Resultado<std::unique_ptr<Ventana>> Ventana::crear(Puente& puente, Eventos eventos) {
  std::unique_ptr<Ventana> v(new Ventana());
  v->eventos_ = std::move(eventos);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               &v->oscuro_del_sistema_, nullptr);

  WebKitWebContext* contexto = crear_contexto();
  const bool automatizada = bajo_automatizacion();
  if (automatizada) {
    webkit_web_context_set_automation_allowed(contexto, TRUE);
    g_signal_connect(contexto, "automation-started", G_CALLBACK(al_iniciar_automatizacion), v.get());
  }
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  conectar_puente(contenido, puente);
  GtkWidget* vista = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto,
                                             "user-content-manager", contenido,
                                             "is-controlled-by-automation", automatizada, nullptr));
  g_object_unref(contenido);
  g_object_unref(contexto);
  if (!vista) return fallo("no se pudo crear la vista web");
  v->vista_ = WEBKIT_WEB_VIEW(vista);
  g_signal_connect(vista, "decide-policy", G_CALLBACK(al_decidir), nullptr);

  v->ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(v->ventana_);
  gtk_widget_set_name(v->ventana_, "main");
  gtk_window_set_role(w, "main");
  gtk_window_set_title(w, "Duvanta");
  gtk_window_set_default_size(w, ANCHO, ALTO);
  GdkGeometry minimo{};
  minimo.min_width = ANCHO_MINIMO;
  minimo.min_height = ALTO_MINIMO;
  gtk_window_set_geometry_hints(w, nullptr, &minimo, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, TRUE);
  if (GdkPixbuf* icono = gdk_pixbuf_new_from_resource("/duvanta/ui/icono.png", nullptr)) {
    gtk_window_set_icon(w, icono);
    g_object_unref(icono);
  }
  gtk_container_add(GTK_CONTAINER(w), vista);
  conectar_dialogos(v->vista_, w);
  g_signal_connect(v->ventana_, "destroy", G_CALLBACK(al_destruir), v.get());
  g_signal_connect(v->ventana_, "window-state-event", G_CALLBACK(al_cambiar_estado), v.get());

  webkit_web_view_load_uri(v->vista_, std::string(URI_INICIO).c_str());
  gtk_widget_show_all(v->ventana_);
  gtk_window_present(w);
  gtk_widget_grab_focus(vista);
  return v;
}

Ventana::~Ventana() {
  if (ventana_) {
    // Disconnected first, since destroying the widget would otherwise call al_destruir on an
    // object that is being torn down. If the user has already closed the window, ventana_ is null
    // and nothing is left to do.
    g_signal_handlers_disconnect_by_data(ventana_, this);
    gtk_widget_destroy(ventana_);
  }
}

void Ventana::al_destruir(GtkWidget*, gpointer datos) {
  auto* v = static_cast<Ventana*>(datos);
  // Cleared before the callback runs, so code called from it finds no window instead of a dead
  // one.
  v->ventana_ = nullptr;
  v->vista_ = nullptr;
  if (v->eventos_.destruida) v->eventos_.destruida();
}

gboolean Ventana::al_cambiar_estado(GtkWidget* w, GdkEventWindowState* evento, gpointer datos) {
  auto* v = static_cast<Ventana*>(datos);
  const bool minimizada = evento->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  // The mask limits this to the moment the iconified state changes; other state events on a
  // minimised window do nothing. The tray is asked each time because it may come or go.
  if ((evento->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && minimizada && v->eventos_.hay_bandeja &&
      v->eventos_.hay_bandeja())
    gtk_widget_hide(w);
  return FALSE;
}

void Ventana::mostrar() {
  if (!ventana_) return;
  gtk_widget_show(ventana_);
  // A window hidden on minimise is still iconified, so showing it is not enough.
  gtk_window_deiconify(GTK_WINDOW(ventana_));
  gtk_window_present(GTK_WINDOW(ventana_));
}

void Ventana::cerrar() {
  // Acts like the close button; al_destruir follows when GTK destroys the window.
  if (ventana_) gtk_window_close(GTK_WINDOW(ventana_));
}

void Ventana::fijar_tema(Tema tema) {
  // Tema::sistema uses the value saved in crear: if that was TRUE, going from claro to sistema
  // turns dark back on.
  const gboolean oscuro = tema == Tema::oscuro    ? TRUE
                          : tema == Tema::claro   ? FALSE
                                                  : oscuro_del_sistema_;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", oscuro, nullptr);
}

}  // namespace duvanta
