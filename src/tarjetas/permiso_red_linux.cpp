/*
 * Asks polkit whether a given process may control the network, and turns the answer into a yes or
 * a refusal for the worker. The question travels over a private system bus connection that lives
 * for one call. Each failure on the way, from a vanished process to a bus error, ends as
 * `desconocido`, which `negado_por_nm` refuses just like a no.
 */
#include "tarjetas/permiso_red_linux.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "lib/proceso.hpp"

namespace duvanta {

PermisoNm permiso_red_de_proceso(uint32_t pid) {
  const auto proceso = identidad_de(pid);
  if (!proceso) return PermisoNm::desconocido;
  // A connection of its own, made and closed here: the process's shared one may belong to
  // another thread's namespace.
  GError* error = nullptr;
  gchar* direccion = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  // Without an address `error` is already set and no connection is tried, so the single check
  // below covers both failures.
  GDBusConnection* bus =
      direccion ? g_dbus_connection_new_for_address_sync(
                      direccion,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
  g_free(direccion);
  if (!bus) {
    g_clear_error(&error);
    return PermisoNm::desconocido;
  }
  GVariantBuilder sujeto;
  g_variant_builder_init(&sujeto, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&sujeto, "{sv}", "pid", g_variant_new_uint32(pid));
  // The start time goes with the pid so that a later process reusing the number is not taken for
  // this one.
  g_variant_builder_add(&sujeto, "{sv}", "start-time", g_variant_new_uint64(proceso->inicio));
  GVariantBuilder detalles;
  // Left empty, but the method's signature requires the dictionary. `g_variant_new` consumes both
  // builders, so neither is cleared afterwards.
  g_variant_builder_init(&detalles, G_VARIANT_TYPE("a{ss}"));
  // Flags 0: no interaction; a prompt the user could answer is "autenticar".
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
      "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization",
      g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &sujeto, "org.freedesktop.NetworkManager.network-control",
                    &detalles, 0u, ""),
      G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) {
    g_clear_error(&error);
    return PermisoNm::desconocido;
  }
  gboolean autorizado = false, preguntar = false;
  g_variant_get(r, "((bb@a{ss}))", &autorizado, &preguntar, nullptr);
  g_variant_unref(r);
  // The order matters: authorised wins, and the challenge flag counts only when authorisation was
  // not given.
  return autorizado ? PermisoNm::si : preguntar ? PermisoNm::autenticar : PermisoNm::no;
}

Resultado<void> negado_por_nm(ClienteNm& nm, const Config& config, const std::function<PermisoNm()>& permiso) {
  // The search stops at the first managed adapter, and `permiso` is not called when there is none,
  // so polkit is left alone in that case.
  const bool alguna =
      std::ranges::any_of(tarjetas_afectadas(config), [&](const std::string& n) { return nm.gestiona(n); });
  if (!alguna || permiso() == PermisoNm::si) return {};
  return fallo(texto_red_negada(config.tarjeta));
}

std::string texto_red_negada(const std::string& tarjeta) {
  return "En este equipo NetworkManager no te deja cambiar las conexiones de red, así que Duvanta tampoco "
         "cambia «" + tarjeta + "». Pide a quien administra el equipo que te dé ese permiso.";
}

}  // namespace duvanta
