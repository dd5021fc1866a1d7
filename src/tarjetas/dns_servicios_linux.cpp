/*
 * Asks systemd-resolved and NetworkManager over D-Bus for the links' IPv4 name servers and device
 * states, gathered in one DnsDeServicios. One private connection serves the whole query.
 * systemd-resolved goes first, because its answer decides whether NetworkManager is asked for
 * servers too or for states only. A service that is absent, slow or answers in another shape just
 * leaves its entries out, and no error reaches the caller.
 */
#include <arpa/inet.h>
#include <dbus/dbus.h>

#include <memory>
#include <mutex>

#include "tarjetas/inventario_linux.hpp"

namespace duvanta {
namespace {

// A bounded wait: a stuck service must not hold up the inventory.
constexpr int ESPERA_BUS_MS = 500;

// libdbus requires a private connection to be closed before its last reference is dropped;
// releasing the reference alone is not enough.
struct CerrarConexion {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using Conexion = std::unique_ptr<DBusConnection, CerrarConexion>;
struct SoltarMensaje {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Mensaje = std::unique_ptr<DBusMessage, SoltarMensaje>;

Conexion conectar(const std::string& direccion) {
  // libdbus needs its locks set up before connections are used from several threads; the flag
  // makes the first caller do it and others wait.
  static std::once_flag hilos;
  std::call_once(hilos, [] { dbus_threads_init_default(); });
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = direccion.empty() ? dbus_bus_get_private(DBUS_BUS_SYSTEM, &error)
                                        : dbus_connection_open_private(direccion.c_str(), &error);
  if (!c) {
    dbus_error_free(&error);
    return nullptr;
  }
  // Owned from here on, so the return after a failed registration also closes it.
  Conexion conexion(c);
  // A connection from dbus_bus_get_private would otherwise end the whole process when the bus goes
  // away.
  dbus_connection_set_exit_on_disconnect(c, false);
  // dbus_bus_get_private registers by itself; a connection opened by address must do it before it
  // can talk to services on the bus.
  if (!direccion.empty() && !dbus_bus_register(c, &error)) {
    dbus_error_free(&error);
    return nullptr;
  }
  return conexion;
}

// Whether a service holds its name now; asking never starts it.
bool corre(DBusConnection* c, const char* nombre) {
  // A failed query leaves the answer false, so a bus error counts as the service not running.
  DBusError error;
  dbus_error_init(&error);
  bool si = dbus_bus_name_has_owner(c, nombre, &error);
  dbus_error_free(&error);
  return si;
}

// Takes over the reference to `pedido`, whatever the outcome. An error reply, a timeout or a null
// request all come back as null, and the error's text is dropped.
Mensaje llamar(DBusConnection* c, DBusMessage* pedido) {
  Mensaje p(pedido);
  if (!pedido) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* r = dbus_connection_send_with_reply_and_block(c, pedido, ESPERA_BUS_MS, &error);
  dbus_error_free(&error);
  return Mensaje(r);
}

// Properties.Get; on success `valor` is inside the answer's variant.
Mensaje propiedad(DBusConnection* c, const char* servicio, const char* objeto, const char* interfaz,
                  const char* nombre, DBusMessageIter& valor) {
  DBusMessage* m = dbus_message_new_method_call(servicio, objeto, "org.freedesktop.DBus.Properties", "Get");
  if (!m || !dbus_message_append_args(m, DBUS_TYPE_STRING, &interfaz, DBUS_TYPE_STRING, &nombre,
                                      DBUS_TYPE_INVALID)) {
    // No Mensaje holds the request yet, so it is released by hand; from the call to llamar on,
    // llamar owns it.
    if (m) dbus_message_unref(m);
    return nullptr;
  }
  Mensaje r = llamar(c, m);
  DBusMessageIter it;
  if (!r || !dbus_message_iter_init(r.get(), &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
    return nullptr;
  // `valor` reads from the reply's own memory, so the caller must keep the returned message for as
  // long as it uses the iterator.
  dbus_message_iter_recurse(&it, &valor);
  return r;
}

// Reads exactly four bytes in network order; the caller makes sure they are there.
std::string ipv4_de_bytes(const unsigned char* b) {
  char texto[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, b, texto, sizeof texto) ? std::string(texto) : std::string();
}

// systemd-resolved's Manager.DNS: a(iiay), link index, address family, address bytes.
void preguntar_resolved(DBusConnection* c, DnsDeServicios& dns) {
  DBusMessageIter valor;
  Mensaje r = propiedad(c, "org.freedesktop.resolve1", "/org/freedesktop/resolve1",
                        "org.freedesktop.resolve1.Manager", "DNS", valor);
  if (!r || dbus_message_iter_get_arg_type(&valor) != DBUS_TYPE_ARRAY) return;
  // Set before the list is walked: an empty list still counts as an answer, and then neither
  // NetworkManager's servers nor resolv.conf are used.
  dns.resolved = true;
  DBusMessageIter lista;
  dbus_message_iter_recurse(&valor, &lista);
  for (; dbus_message_iter_get_arg_type(&lista) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&lista)) {
    DBusMessageIter campo;
    dbus_message_iter_recurse(&lista, &campo);
    dbus_int32_t indice = 0, familia = 0;
    // Each field's type is checked before it is read, since dbus_message_iter_get_basic writes
    // whatever size the field has.
    if (dbus_message_iter_get_arg_type(&campo) != DBUS_TYPE_INT32) continue;
    dbus_message_iter_get_basic(&campo, &indice);
    if (!dbus_message_iter_next(&campo) || dbus_message_iter_get_arg_type(&campo) != DBUS_TYPE_INT32)
      continue;
    dbus_message_iter_get_basic(&campo, &familia);
    if (familia != AF_INET || !dbus_message_iter_next(&campo) ||
        dbus_message_iter_get_arg_type(&campo) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&campo) != DBUS_TYPE_BYTE)
      continue;
    DBusMessageIter bytes;
    dbus_message_iter_recurse(&campo, &bytes);
    const unsigned char* datos = nullptr;
    int largo = 0;
    dbus_message_iter_get_fixed_array(&bytes, &datos, &largo);
    if (largo == 4) dns.por_indice[indice].push_back(ipv4_de_bytes(datos));
  }
}

// NetworkManager: the device's state and, with `con_servidores`, its IPv4 name servers, when
// NetworkManager manages it.
void preguntar_network_manager(DBusConnection* c, const std::string& enlace, bool con_servidores,
                               DnsDeServicios& dns) {
  const char* servicio = "org.freedesktop.NetworkManager";
  DBusMessage* m = dbus_message_new_method_call(servicio, "/org/freedesktop/NetworkManager", servicio,
                                                "GetDeviceByIpIface");
  const char* nombre = enlace.c_str();
  if (!m) return;
  if (!dbus_message_append_args(m, DBUS_TYPE_STRING, &nombre, DBUS_TYPE_INVALID)) {
    dbus_message_unref(m);
    return;
  }
  Mensaje r = llamar(c, m);
  const char* dispositivo = nullptr;
  // `dispositivo` points into `r`, which therefore has to live until the last call that uses the
  // path.
  if (!r || dbus_message_get_type(r.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(r.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &dispositivo, DBUS_TYPE_INVALID))
    return;
  DBusMessageIter valor;
  Mensaje gestionado = propiedad(c, servicio, dispositivo, "org.freedesktop.NetworkManager.Device",
                                 "Managed", valor);
  dbus_bool_t si = false;
  if (!gestionado || dbus_message_iter_get_arg_type(&valor) != DBUS_TYPE_BOOLEAN) return;
  dbus_message_iter_get_basic(&valor, &si);
  if (!si) return;
  // `valor` now points into this reply instead of the previous one. If the state cannot be read,
  // estado_nm gets no entry and estado_de_enlace goes by the kernel's facts alone.
  Mensaje estado = propiedad(c, servicio, dispositivo, "org.freedesktop.NetworkManager.Device", "State", valor);
  if (estado && dbus_message_iter_get_arg_type(&valor) == DBUS_TYPE_UINT32) {
    dbus_uint32_t n = 0;
    dbus_message_iter_get_basic(&valor, &n);
    dns.estado_nm[enlace] = n;
  }
  if (!con_servidores) return;
  // Creating the entry before the early returns below makes leer_tarjetas_linux use this list
  // instead of adding servers from resolv.conf.
  auto& lista = dns.por_nombre[enlace];  // managed: its list, even when empty
  Mensaje config = propiedad(c, servicio, dispositivo, "org.freedesktop.NetworkManager.Device",
                             "Ip4Config", valor);
  const char* ruta = nullptr;
  if (!config || dbus_message_iter_get_arg_type(&valor) != DBUS_TYPE_OBJECT_PATH) return;
  dbus_message_iter_get_basic(&valor, &ruta);
  // "/" is how NetworkManager says the device has no IPv4 configuration object.
  if (!ruta || std::string_view(ruta) == "/") return;
  // Nameservers: au, each address in network byte order.
  Mensaje servidores = propiedad(c, servicio, ruta, "org.freedesktop.NetworkManager.IP4Config",
                                 "Nameservers", valor);
  if (!servidores || dbus_message_iter_get_arg_type(&valor) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&valor) != DBUS_TYPE_UINT32)
    return;
  DBusMessageIter numeros;
  dbus_message_iter_recurse(&valor, &numeros);
  for (; dbus_message_iter_get_arg_type(&numeros) == DBUS_TYPE_UINT32; dbus_message_iter_next(&numeros)) {
    dbus_uint32_t n = 0;
    dbus_message_iter_get_basic(&numeros, &n);
    lista.push_back(ipv4_de_bytes(reinterpret_cast<const unsigned char*>(&n)));
  }
}

}  // namespace

DnsDeServicios dns_de_servicios(const std::string& bus, const std::vector<EnlaceKernel>& enlaces) {
  DnsDeServicios dns;
  Conexion c = conectar(bus);
  // Without a bus the result is empty, and the inventory falls back to resolv.conf and the
  // kernel's facts.
  if (!c) return dns;
  if (corre(c.get(), "org.freedesktop.resolve1")) preguntar_resolved(c.get(), dns);
  if (corre(c.get(), "org.freedesktop.NetworkManager"))
    for (const auto& e : enlaces) preguntar_network_manager(c.get(), e.nombre, !dns.resolved, dns);
  return dns;
}

}  // namespace duvanta
