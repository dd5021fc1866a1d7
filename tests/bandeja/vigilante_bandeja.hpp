/*
 * Plays the desktop's side of the tray protocol on a given bus, so a test can see and operate a
 * program's tray icon without a real desktop. The constructor connects, exports the watcher
 * object, starts a thread that serves incoming calls and only then asks for the well-known name.
 * Registrations arrive on that thread and are stored in `items_` under `m_`; the test's thread
 * reads them through `item()` and makes blocking D-Bus calls to the first registered item.
 * `pulsar` builds on `menu()`, which in turn needs the item's "Menu" property for the object path
 * to call.
 */
#pragma once
// A stand-in tray host: the StatusNotifierWatcher on a test's session bus. It records the
// tray items that register and lets the test read their properties and click their menu
// items over D-Bus (com.canonical.dbusmenu), as a real tray would.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace duvanta::prueba {

// `id` is the number the menu's owner gave the entry, and `pulsar` sends it back to say which one
// was clicked.
struct ItemMenuBus {
  int32_t id;
  std::string texto;
  bool activo;
};

class VigilanteBandeja {
 public:
  explicit VigilanteBandeja(const std::string& direccion_bus) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        direccion_bus.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Without a connection the other pointers stay null and `items_` stays empty, so `item()` has
    // no value, `menu()` is empty and `pulsar` answers false before `bus_` is used.
    if (!bus_) {
      g_error_free(error);
      return;
    }
    // Method calls to us are dispatched in the context current when the object is registered.
    contexto_ = g_main_context_new();
    g_main_context_push_thread_default(contexto_);
    GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(INTROSPECCION, nullptr);
    // The null entry is the property setter, which is not needed because the declared properties
    // are read-only.
    static const GDBusInterfaceVTable tabla = {llamada, propiedad, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", nodo->interfaces[0], &tabla,
                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(nodo);
    g_main_context_pop_thread_default(contexto_);
    bucle_ = g_main_loop_new(contexto_, FALSE);
    // The loop needs its own thread because the test's thread blocks in synchronous calls and
    // would not dispatch registrations.
    hilo_ = std::thread([this] {
      g_main_context_push_thread_default(contexto_);
      g_main_loop_run(bucle_);
      g_main_context_pop_thread_default(contexto_);
    });
    // The name is requested after the object is exported and the loop thread created, so a program
    // that reacts to the name appearing finds an object to call.
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  ~VigilanteBandeja() {
    // `bucle_` is null when the connection failed, and then there is no thread to join. The join
    // comes before the unrefs because the thread uses both the loop and its context.
    if (bucle_) {
      g_main_loop_quit(bucle_);
      hilo_.join();
      g_main_loop_unref(bucle_);
    }
    if (contexto_) g_main_context_unref(contexto_);
    if (bus_) g_object_unref(bus_);
  }

  // "bus name" and object path of the first registered item.
  std::optional<std::pair<std::string, std::string>> item() {
    // The pair is returned as a copy, so the caller holds no reference into a vector that the loop
    // thread may grow.
    std::lock_guard g(m_);
    if (items_.empty()) return std::nullopt;
    return items_.front();
  }

  std::string propiedad_texto(const std::string& nombre) {
    GVariant* v = obtener(nombre);
    if (!v) return "(sin valor)";
    // Object paths are accepted as well as strings because `menu()` and `pulsar` read "Menu"
    // through here. Other types give "(tipo)", and a missing item or failed call gives "(sin
    // valor)". The text is copied before `v`, which owns it, is released.
    std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
                            g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                        ? g_variant_get_string(v, nullptr)
                        : "(tipo)";
    g_variant_unref(v);
    return s;
  }

  // The top-level menu items, in order (separators have an empty text).
  std::vector<ItemMenuBus> menu() {
    std::vector<ItemMenuBus> items;
    auto it = item();
    if (!it) return items;
    // Asks for the layout below the root entry 0, with depth -1 for all levels and an empty name
    // list for all properties.
    GVariant* r = g_dbus_connection_call_sync(
        bus_, it->first.c_str(), propiedad_texto("Menu").c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return items;
    // The reply is a revision number followed by the root entry, and an entry is a triple of id,
    // properties and children. Hence index 1 here and index 2 for the children.
    GVariant* raiz = g_variant_get_child_value(r, 1);
    GVariant* hijos = g_variant_get_child_value(raiz, 2);
    for (gsize i = 0; i < g_variant_n_children(hijos); ++i) {
      GVariant* envuelto = g_variant_get_child_value(hijos, i);
      // Children travel as an array of variants, so each one has to be unwrapped before its id and
      // properties can be read.
      GVariant* hijo = g_variant_get_variant(envuelto);
      int32_t id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(hijo, 0, "i", &id);
      props = g_variant_get_child_value(hijo, 1);
      // These defaults matter: a menu may leave out properties that have their default value, and
      // a lookup that finds nothing leaves the variable untouched. A separator without "label" or
      // "enabled" therefore becomes an empty text with `activo` true.
      const char* texto = "";
      gboolean activo = TRUE;
      g_variant_lookup(props, "label", "&s", &texto);
      g_variant_lookup(props, "enabled", "b", &activo);
      // `texto` points into `props`, so it must be copied into the item before `props` is
      // released.
      items.push_back({id, texto, activo != FALSE});
      g_variant_unref(props);
      g_variant_unref(hijo);
      g_variant_unref(envuelto);
    }
    g_variant_unref(hijos);
    g_variant_unref(raiz);
    g_variant_unref(r);
    return items;
  }

  // Clicks the menu item with that text, as a tray does.
  bool pulsar(const std::string& texto) {
    auto it = item();
    if (!it) return false;
    // The menu is fetched anew for each click, so the id matches the current layout. The first
    // entry with the text wins, and `activo` is not consulted.
    for (const auto& i : menu()) {
      if (i.texto != texto) continue;
      GVariant* r = g_dbus_connection_call_sync(
          bus_, it->first.c_str(), propiedad_texto("Menu").c_str(), "com.canonical.dbusmenu", "Event",
          g_variant_new("(isvu)", i.id, "clicked", g_variant_new_int32(0), 0u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) g_variant_unref(r);
      // True means the click was answered over D-Bus, not that it had an effect; callers have to
      // watch for the effect themselves.
      return r != nullptr;
    }
    return false;
  }

 private:
  // GDBus checks incoming calls against this description, so a method or property must be declared
  // here before `llamada` or `propiedad` can receive it.
  static constexpr const char* INTROSPECCION = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

  // Returns a reference that the caller must release, or null when there is no item or the call
  // fails. The value stays valid after its two containers are released because unwrapping a
  // variant gives a new reference.
  GVariant* obtener(const std::string& nombre) {
    auto it = item();
    if (!it) return nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        bus_, it->first.c_str(), it->second.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", nombre.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return nullptr;
    GVariant* envuelto = g_variant_get_child_value(r, 0);
    GVariant* v = g_variant_get_variant(envuelto);
    g_variant_unref(envuelto);
    g_variant_unref(r);
    return v;
  }

  static void llamada(GDBusConnection*, const char* remitente, const char*, const char*,
                      const char* metodo, GVariant* args, GDBusMethodInvocation* inv, gpointer datos) {
    // Runs on the loop thread. `datos` is the `this` passed at registration.
    auto* self = static_cast<VigilanteBandeja*>(datos);
    if (g_str_equal(metodo, "RegisterStatusNotifierItem")) {
      const char* servicio = nullptr;
      g_variant_get(args, "(&s)", &servicio);
      // Items give either their object path (the sender is the bus name) or a bus name.
      std::string ruta = servicio[0] == '/' ? servicio : "/StatusNotifierItem";
      // For example, sender ":1.7" giving "/a/b" is stored as ":1.7" with "/a/b", while the
      // argument "x.y" is stored as "x.y" with "/StatusNotifierItem".
      std::string nombre = servicio[0] == '/' ? remitente : servicio;
      std::lock_guard g(self->m_);
      self->items_.emplace_back(nombre, ruta);
    }
    // Both declared methods are answered with an empty reply, so the caller does not wait for a
    // timeout. Registering a host changes nothing here.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  static GVariant* propiedad(GDBusConnection*, const char*, const char*, const char*,
                             const char* nombre, GError**, gpointer) {
    // Answering true tells programs that a tray is present to show their icon; some do not offer
    // one otherwise.
    if (g_str_equal(nombre, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
    if (g_str_equal(nombre, "ProtocolVersion")) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* bus_ = nullptr;
  GMainContext* contexto_ = nullptr;
  GMainLoop* bucle_ = nullptr;
  std::thread hilo_;
  std::mutex m_;
  // Entries are only appended, in order of arrival, so `item()` keeps answering the same one once
  // it has registered.
  std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace duvanta::prueba
