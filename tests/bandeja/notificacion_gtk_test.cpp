// A desktop notification from the program's GApplication, seen by a stand-in of the desktop's
// notification service on a session bus of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "bandeja/instancia_gtk.hpp"
#include "fakes/bus_privado.hpp"
#include "fakes/variable_entorno.hpp"

namespace duvanta {
namespace {

TEST(Notificacion, LlegaAlServicioDeNotificacionesDelEscritorio) {
  if (!prueba::BusPrivado::disponible()) GTEST_SKIP() << "no dbus-daemon";
  prueba::BusPrivado bus;
  prueba::VariableEntorno sesion("DBUS_SESSION_BUS_ADDRESS", bus.direccion);
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> vistas;  // summary, body
  prueba::ServicioBus servidor(
      bus.direccion, "org.freedesktop.Notifications", {},
      {{{"/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify"}, [&](DBusMessage* pedido) {
          // (susssasa{sv}i): app name, replaces id, icon, summary, body, ...
          const char *nombre = nullptr, *icono = nullptr, *titulo = nullptr, *texto = nullptr;
          dbus_uint32_t reemplaza = 0;
          if (dbus_message_get_args(pedido, nullptr, DBUS_TYPE_STRING, &nombre, DBUS_TYPE_UINT32, &reemplaza,
                                    DBUS_TYPE_STRING, &icono, DBUS_TYPE_STRING, &titulo, DBUS_TYPE_STRING, &texto,
                                    DBUS_TYPE_INVALID)) {
            std::lock_guard l(m);
            vistas.emplace_back(titulo, texto);
          }
          DBusMessage* r = dbus_message_new_method_return(pedido);
          dbus_uint32_t id = 1;
          dbus_message_append_args(r, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
          return r;
        }}});

  Instancia instancia;
  ASSERT_FALSE(instancia.entregar()) << "the first copy registers";
  instancia.notificar("duvanta", "Sin conexión por «wlan0»", "El navegador no navega hasta que vuelva.");
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto vistas_ahora = [&] {
    std::lock_guard l(m);
    return vistas;
  };
  // The call goes out from this thread's main context; a tick keeps the blocking wait short.
  const guint tic = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (vistas_ahora().empty() && std::chrono::steady_clock::now() < fin) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tic);
  ASSERT_EQ(vistas_ahora().size(), 1u) << "calls seen: " << servidor.llamadas().size();
  EXPECT_EQ(vistas_ahora()[0],
            (std::pair<std::string, std::string>{"Sin conexión por «wlan0»", "El navegador no navega hasta que vuelva."}));
}

}  // namespace
}  // namespace duvanta
