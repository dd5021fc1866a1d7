/*
 * Registers a GApplication, hands a later start over to the process that registered first, and
 * sends notifications through the same object.
 */
#include "bandeja/instancia_gtk.hpp"

namespace duvanta {
namespace {

constexpr const char* ID_APLICACION = "com.ormelia.Duvanta";

void activar(GApplication*, gpointer datos) {
  auto& f = *static_cast<std::function<void()>*>(datos);
  if (f) f();
}

}  // namespace

Instancia::Instancia() : app_(g_application_new(ID_APLICACION, G_APPLICATION_DEFAULT_FLAGS)) {
  // The handler keeps the address of al_activar_, so a function set later is still found; the
  // destructor disconnects it before that member goes.
  g_signal_connect(app_, "activate", G_CALLBACK(activar), &al_activar_);
}

Instancia::~Instancia() {
  g_signal_handlers_disconnect_by_data(app_, &al_activar_);
  g_object_unref(app_);
}

void Instancia::notificar(const char* id, const std::string& titulo, const std::string& texto) {
  if (!g_application_get_is_registered(app_)) return;
  GNotification* n = g_notification_new(titulo.c_str());
  g_notification_set_body(n, texto.c_str());
  g_application_send_notification(app_, id, n);
  g_object_unref(n);
}

bool Instancia::entregar() {
  // A failed registration (a broken bus) only costs the single-instance guard.
  if (!g_application_register(app_, nullptr, nullptr)) return false;
  if (!g_application_get_is_remote(app_)) return false;
  g_application_activate(app_);
  // The activation is only queued on the bus; the flush sends it before this process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app_))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

}  // namespace duvanta
