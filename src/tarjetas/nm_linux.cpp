#include "tarjetas/nm_linux.hpp"

#include <gio/gio.h>
// libnm's error quarks are declared without C linkage; glib is already in, with its own.
extern "C" {
#include <NetworkManager.h>
}
#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tarjetas/origen_linux.hpp"
#include "tarjetas/revision_linux.hpp"

namespace duvanta {

struct ClienteNm::Interna {
  GMainContext* contexto = nullptr;
  GDBusConnection* bus = nullptr;
  NMClient* cliente = nullptr;
  GCancellable* cancelar = nullptr;

  // Runs the context until `listo` or until `limite` passes; whether it is ready.
  bool esperar(std::chrono::milliseconds limite, const std::function<bool()>& listo) {
    // Checked before the timer exists, so a condition already met costs no iteration.
    if (listo()) return true;
    bool vencido = false;
    // The iteration below blocks until some source is ready; this timer guarantees a wake-up at
    // the limit even when nothing else happens.
    GSource* reloj = g_timeout_source_new(static_cast<guint>(limite.count()));
    g_source_set_callback(
        reloj, [](gpointer p) -> gboolean { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; }, &vencido,
        nullptr);
    g_source_attach(reloj, contexto);
    while (!listo() && !vencido) g_main_context_iteration(contexto, TRUE);
    // The source holds a pointer to the local `vencido`, so it has to be detached from the context
    // before returning.
    g_source_destroy(reloj);
    g_source_unref(reloj);
    // Asked again instead of returning `!vencido`: the condition may come true in the same
    // iteration in which the timer fires.
    return listo();
  }

  // As esperar, asking `listo` at least every `paso`, also when nothing arrives.
  bool sondear(std::chrono::milliseconds limite, std::chrono::milliseconds paso, const std::function<bool()>& listo) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!listo()) {
      const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (queda <= std::chrono::milliseconds::zero()) return false;
      esperar(std::min(paso, queda), [] { return false; });
    }
    return true;
  }

  // Starts an asynchronous call with `empezar` and answers its result once it ends; a call
  // still going after `limite` is cancelled (its result then carries the cancellation).
  GAsyncResult* llamar(std::chrono::milliseconds limite, const std::function<void(GAsyncReadyCallback, gpointer)>& empezar) {
    GAsyncResult* resultado = nullptr;
    // The result is only lent to the callback, so it takes a reference, which the caller of llamar
    // must release.
    empezar([](GObject*, GAsyncResult* r, gpointer p) { *static_cast<GAsyncResult**>(p) = G_ASYNC_RESULT(g_object_ref(r)); },
            &resultado);
    if (!esperar(limite, [&] { return resultado != nullptr; })) {
      // Cancelling does not end the wait at once. The callback writes to the local `resultado`, so
      // the context has to run until it has been called; returning earlier would leave it a
      // dangling pointer.
      g_cancellable_cancel(cancelar);
      while (!resultado) g_main_context_iteration(contexto, TRUE);
    }
    return resultado;
  }

  // Members are released in reverse order of dependence: the client uses the bus, and both use the
  // context. Each is tested for null because conectar may give up halfway.
  ~Interna() {
    if (cliente) {
      // libnm's own clean-up runs on the context: iterate until it lets go (bounded).
      GObject* ocupado = nm_client_get_context_busy_watcher(cliente);
      // The weak pointer sets `ocupado` to null when the watcher is finalised, which is the signal
      // waited for below.
      g_object_add_weak_pointer(ocupado, reinterpret_cast<gpointer*>(&ocupado));
      g_object_unref(cliente);
      esperar(std::chrono::seconds(2), [&] { return ocupado == nullptr; });
      // If the wait ran out, the watcher still holds the address of this local variable and must
      // forget it.
      if (ocupado) g_object_remove_weak_pointer(ocupado, reinterpret_cast<gpointer*>(&ocupado));
    }
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (cancelar) g_object_unref(cancelar);
    if (contexto) {
      // Pops the default pushed in conectar, so destruction has to happen on the same thread.
      g_main_context_pop_thread_default(contexto);
      g_main_context_unref(contexto);
    }
  }
};

namespace {

using namespace std::chrono_literals;
using Interna = ClienteNm::Interna;

constexpr auto LIMITE_LLAMADA = 10s;
// A reapply within about a second of a DHCP lease (NetworkManager 1.42, internal DHCP client)
// restarts the client in a way that never opens its renewal socket: the lease is then only
// renewed by rebinding, near its end. Measured in the lab: 0.3 s after the lease the renewals
// stop, 1.2 s after they go on. A reapply waits until the device's lease, as NetworkManager
// reports it (whole seconds), is this old.
constexpr int EDAD_CONCESION_S = 3;
// A reapply's answer comes before the kernel has it (it restarts DHCP first): the kernel is
// read back for this long, every PASO_KERNEL, and the reapply asked again when it does not show.
constexpr auto LIMITE_KERNEL = 10s;
constexpr auto PASO_KERNEL = 50ms;
constexpr int REAPLICACIONES = 3;

struct Error {
  GError* e = nullptr;
  ~Error() { g_clear_error(&e); }
  // Permission refusals come from two error domains, the manager's and the settings'. A null error
  // matches neither and gives false.
  bool denegado() const {
    return g_error_matches(e, NM_MANAGER_ERROR, NM_MANAGER_ERROR_PERMISSION_DENIED) ||
           g_error_matches(e, NM_SETTINGS_ERROR, NM_SETTINGS_ERROR_PERMISSION_DENIED);
  }
};

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) g_object_unref(p);
  }
};

// A route without a table attribute, or with one of another type, gives 0 and so is not taken for
// one of ours.
uint32_t tabla_de(NMIPRoute* r) {
  GVariant* v = nm_ip_route_get_attribute(r, NM_IP_ROUTE_ATTRIBUTE_TABLE);
  return v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v) : 0;
}
std::string texto_de(NMIPRoute* r, const char* atributo) {
  GVariant* v = nm_ip_route_get_attribute(r, atributo);
  return v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
}

NMIPRoutingRule* regla_nm(const ReglaKernel& r) {
  NMIPRoutingRule* regla = nm_ip_routing_rule_new(AF_INET);
  nm_ip_routing_rule_set_priority(regla, r.prioridad);
  nm_ip_routing_rule_set_from(regla, r.origen.c_str(), r.largo_origen);
  nm_ip_routing_rule_set_table(regla, r.tabla);
  return regla;
}

NMIPRoute* ruta_nm(const RutaNm& r) {
  NMIPRoute* ruta = nm_ip_route_new(AF_INET, r.destino.c_str(), r.largo, r.puerta.empty() ? nullptr : r.puerta.c_str(),
                                    r.metrica, nullptr);
  if (!ruta) return nullptr;
  nm_ip_route_set_attribute(ruta, NM_IP_ROUTE_ATTRIBUTE_TABLE, g_variant_new_uint32(TABLA_ORIGEN));
  if (r.inalcanzable) nm_ip_route_set_attribute(ruta, NM_IP_ROUTE_ATTRIBUTE_TYPE, g_variant_new_string("unreachable"));
  if (!r.origen.empty()) nm_ip_route_set_attribute(ruta, NM_IP_ROUTE_ATTRIBUTE_SRC, g_variant_new_string(r.origen.c_str()));
  return ruta;
}

// A rule or route of the source table that is one of ours: of our shape and, built again
// from what it says, the same in every field and attribute (a user's with more stays).
std::optional<ReglaKernel> regla_nuestra(NMIPRoutingRule* r) {
  if (nm_ip_routing_rule_get_table(r) != TABLA_ORIGEN) return std::nullopt;
  const char* desde = nm_ip_routing_rule_get_from(r);
  const ReglaKernel regla{static_cast<uint32_t>(nm_ip_routing_rule_get_priority(r)), TABLA_ORIGEN, desde ? desde : "",
                          nm_ip_routing_rule_get_from_len(r)};
  if (!regla_nm_nuestra(regla)) return std::nullopt;
  NMIPRoutingRule* igual = regla_nm(regla);
  const bool misma = nm_ip_routing_rule_cmp(r, igual) == 0;
  nm_ip_routing_rule_unref(igual);
  return misma ? std::optional(regla) : std::nullopt;
}
std::optional<RutaNm> ruta_nuestra(NMIPRoute* r) {
  if (tabla_de(r) != TABLA_ORIGEN) return std::nullopt;
  const char* puerta = nm_ip_route_get_next_hop(r);
  const RutaNm ruta{nm_ip_route_get_dest(r), static_cast<uint8_t>(nm_ip_route_get_prefix(r)), puerta ? puerta : "",
                    nm_ip_route_get_metric(r), texto_de(r, NM_IP_ROUTE_ATTRIBUTE_TYPE) == "unreachable",
                    texto_de(r, NM_IP_ROUTE_ATTRIBUTE_SRC)};
  if (!ruta_nm_nuestra(ruta)) return std::nullopt;
  NMIPRoute* igual = ruta_nm(ruta);
  const bool misma = igual && nm_ip_route_equal_full(r, igual, NM_IP_ROUTE_EQUAL_CMP_FLAGS_WITH_ATTRS);
  if (igual) nm_ip_route_unref(igual);
  return misma ? std::optional(ruta) : std::nullopt;
}

// What of ours an IPv4 and an IPv6 setting hold now.
AjustesNm leer_ajustes(NMConnection* conexion) {
  AjustesNm a;
  if (NMSettingIPConfig* s6 = conexion ? nm_connection_get_setting_ip6_config(conexion) : nullptr)
    a.metrica_v6 = nm_setting_ip_config_get_route_metric(s6);
  NMSettingIPConfig* s4 = conexion ? nm_connection_get_setting_ip4_config(conexion) : nullptr;
  if (!s4) return a;
  a.metrica_v4 = nm_setting_ip_config_get_route_metric(s4);
  a.nunca_por_defecto = nm_setting_ip_config_get_never_default(s4);
  for (guint i = 0; i < nm_setting_ip_config_get_num_routing_rules(s4); ++i)
    if (auto r = regla_nuestra(nm_setting_ip_config_get_routing_rule(s4, i))) a.reglas.push_back(*r);
  for (guint i = 0; i < nm_setting_ip_config_get_num_routes(s4); ++i)
    if (auto r = ruta_nuestra(nm_setting_ip_config_get_route(s4, i))) a.rutas.push_back(*r);
  return a;
}

// Replaces what of ours the settings hold with `a`; the rest of the connection stays.
void escribir_ajustes(NMConnection* conexion, const AjustesNm& a) {
  const gboolean nunca = a.nunca_por_defecto;
  if (NMSettingIPConfig* s6 = nm_connection_get_setting_ip6_config(conexion))
    g_object_set(s6, NM_SETTING_IP_CONFIG_ROUTE_METRIC, static_cast<gint64>(a.metrica_v6),
                 NM_SETTING_IP_CONFIG_NEVER_DEFAULT, nunca, nullptr);
  NMSettingIPConfig* s4 = nm_connection_get_setting_ip4_config(conexion);
  if (!s4) return;
  g_object_set(s4, NM_SETTING_IP_CONFIG_ROUTE_METRIC, static_cast<gint64>(a.metrica_v4),
               NM_SETTING_IP_CONFIG_NEVER_DEFAULT, nunca, nullptr);
  for (guint i = nm_setting_ip_config_get_num_routing_rules(s4); i-- > 0;)
    if (regla_nuestra(nm_setting_ip_config_get_routing_rule(s4, i))) nm_setting_ip_config_remove_routing_rule(s4, i);
  for (guint i = nm_setting_ip_config_get_num_routes(s4); i-- > 0;)
    if (ruta_nuestra(nm_setting_ip_config_get_route(s4, i))) nm_setting_ip_config_remove_route(s4, i);
  for (const auto& r : a.reglas) {
    NMIPRoutingRule* regla = regla_nm(r);
    if (nm_ip_routing_rule_validate(regla, nullptr)) nm_setting_ip_config_add_routing_rule(s4, regla);
    nm_ip_routing_rule_unref(regla);
  }
  for (const auto& r : a.rutas) {
    if (NMIPRoute* ruta = ruta_nm(r)) {
      nm_setting_ip_config_add_route(s4, ruta);
      nm_ip_route_unref(ruta);
    }
  }
}

// The device's IPv4 addresses and gateway as NetworkManager configured them. With
// never-default the configuration names no gateway: then the DHCP lease's router, or the
// applied connection's own gateway.
std::pair<std::vector<DireccionNm>, std::string> direcciones_de(NMDevice* dispositivo, NMConnection* aplicada) {
  std::vector<DireccionNm> direcciones;
  NMIPConfig* ip4 = nm_device_get_ip4_config(dispositivo);
  if (!ip4) return {};
  GPtrArray* lista = nm_ip_config_get_addresses(ip4);
  for (guint i = 0; lista && i < lista->len; ++i) {
    auto* d = static_cast<NMIPAddress*>(g_ptr_array_index(lista, i));
    direcciones.push_back({nm_ip_address_get_address(d), static_cast<uint8_t>(nm_ip_address_get_prefix(d))});
  }
  std::string puerta;
  if (const char* g = nm_ip_config_get_gateway(ip4)) puerta = g;
  if (NMDhcpConfig* dhcp = nm_device_get_dhcp4_config(dispositivo); puerta.empty() && dhcp)
    if (const char* routers = nm_dhcp_config_get_one_option(dhcp, "routers")) {
      puerta = routers;
      puerta = puerta.substr(0, puerta.find(' '));
    }
  if (NMSettingIPConfig* s4 = aplicada ? nm_connection_get_setting_ip4_config(aplicada) : nullptr; puerta.empty() && s4)
    if (const char* g = nm_setting_ip_config_get_gateway(s4)) puerta = g;
  return {direcciones, puerta};
}

// Only the full ACTIVATED state counts; a device still being configured is not active.
bool activo(NMDevice* d) { return nm_device_get_state(d) == NM_DEVICE_STATE_ACTIVATED; }
// Relies on the order of libnm's states: unknown, unmanaged, unavailable and disconnected are 0,
// 10, 20 and 30. A failed device, 120, does not count as off.
bool apagado(NMDevice* d) { return nm_device_get_state(d) <= NM_DEVICE_STATE_DISCONNECTED; }

// Whether the kernel shows what the role needs of the settings.
bool en_el_kernel(const std::string& interfaz, PapelNm papel) {
  auto hechos = leer_kernel();
  return hechos && faltas_de_ajustes(*hechos, interfaz, papel).empty();
}

// When the device's DHCP lease began, in seconds of the wall clock; nothing without a lease.
std::optional<int64_t> inicio_concesion(NMDevice* d) {
  NMDhcpConfig* dhcp = nm_device_get_dhcp4_config(d);
  if (!dhcp) return std::nullopt;
  const char* vence = nm_dhcp_config_get_one_option(dhcp, "expiry");
  const char* dura = nm_dhcp_config_get_one_option(dhcp, "dhcp_lease_time");
  if (!vence || !dura) return std::nullopt;
  try {
    return std::stoll(vence) - std::stoll(dura);
  } catch (...) {
    return std::nullopt;
  }
}

int64_t ahora_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Cancels `cancelar` once `limite` has passed, unless it ends first.
class Vigia {
 public:
  // A separate thread is needed because the guarded call blocks its own thread without running the
  // context, so a timer source would not fire there.
  Vigia(GCancellable* cancelar, std::chrono::milliseconds limite)
      : hilo_([this, cancelar, limite] {
          std::unique_lock l(m_);
          // With the predicate, an end signalled before the wait begins is noticed and a spurious
          // wake-up does not cancel.
          if (!cv_.wait_for(l, limite, [&] { return fin_; })) g_cancellable_cancel(cancelar);
        }) {}
  ~Vigia() {
    {
      std::lock_guard l(m_);
      fin_ = true;
    }
    cv_.notify_one();
    // Joining ensures the thread no longer uses `cancelar` or these members once the object is
    // gone.
    hilo_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool fin_ = false;
  // Declared last so that it is constructed last: the thread starts in the initialiser and uses
  // the mutex, the condition variable and the flag at once.
  std::thread hilo_;
};

}  // namespace

ClienteNm::ClienteNm(std::unique_ptr<Interna> d) : d_(std::move(d)) {}
ClienteNm::~ClienteNm() = default;

std::unique_ptr<ClienteNm> ClienteNm::conectar() {
  // From here on, an early return lets Interna's destructor release whatever has been set up.
  auto d = std::make_unique<Interna>();
  d->contexto = g_main_context_new();
  // Has to come before the bus and the client are created, because GLib delivers their callbacks
  // to the context that is the thread's default at that moment.
  g_main_context_push_thread_default(d->contexto);
  d->cancelar = g_cancellable_new();
  // A connection of its own, not the process's shared one, opened on this thread: it
  // carries this thread's identity (GLib's asynchronous open would connect from a pooled
  // thread), and it ends with this client.
  Error error;
  gchar* direccion = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error.e);
  if (!direccion) return nullptr;
  {
    // A bus that does not answer is given up after the calls' own limit.
    Vigia vigia(d->cancelar, LIMITE_LLAMADA);
    d->bus = g_dbus_connection_new_for_address_sync(
        direccion,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, d->cancelar, &error.e);
  }
  g_free(direccion);
  if (!d->bus) return nullptr;
  GAsyncResult* r = d->llamar(LIMITE_LLAMADA, [&](GAsyncReadyCallback fin, gpointer datos) {
    g_async_initable_new_async(NM_TYPE_CLIENT, G_PRIORITY_DEFAULT, d->cancelar, fin, datos, NM_CLIENT_DBUS_CONNECTION,
                               d->bus, nullptr);
  });
  // Returns a new reference to the object under construction, released apart from the result and
  // from the client that the finish call gives.
  GObject* fuente = g_async_result_get_source_object(r);
  d->cliente = NM_CLIENT(g_async_initable_new_finish(G_ASYNC_INITABLE(fuente), r, &error.e));
  g_object_unref(fuente);
  g_object_unref(r);
  // The client can be built while the NetworkManager service is not running, so that is tested
  // too.
  if (!d->cliente || !nm_client_get_nm_running(d->cliente)) return nullptr;
  return std::unique_ptr<ClienteNm>(new ClienteNm(std::move(d)));
}

bool ClienteNm::gestiona(const std::string& interfaz) {
  NMDevice* d = nm_client_get_device_by_iface(d_->cliente, interfaz.c_str());
  // Anything above unmanaged counts, including a managed device that is unavailable or
  // disconnected.
  return d && nm_device_get_state(d) > NM_DEVICE_STATE_UNMANAGED;
}

PermisoNm ClienteNm::permiso() {
  // libnm fetches permissions in the background, and the ternary stays at its default until they
  // are known. If the limit passes first, the answer below falls to `desconocido`.
  d_->esperar(LIMITE_LLAMADA, [&] { return nm_client_get_permissions_state(d_->cliente) != NM_TERNARY_DEFAULT; });
  switch (nm_client_get_permission_result(d_->cliente, NM_CLIENT_PERMISSION_NETWORK_CONTROL)) {
    case NM_CLIENT_PERMISSION_RESULT_YES: return PermisoNm::si;
    case NM_CLIENT_PERMISSION_RESULT_AUTH: return PermisoNm::autenticar;
    case NM_CLIENT_PERMISSION_RESULT_NO: return PermisoNm::no;
    default: return PermisoNm::desconocido;
  }
}

Resultado<void> ClienteNm::aplicar(const std::string& interfaz, PapelNm papel) {
  NMDevice* dispositivo = nm_client_get_device_by_iface(d_->cliente, interfaz.c_str());
  if (!dispositivo) return {};
  // Once more when NetworkManager reapplied meanwhile (another version) or answered success
  // without the kernel showing it.
  for (int intento = 0; intento < REAPLICACIONES; ++intento) {
    if (!activo(dispositivo)) return {};  // set when it is switched on
    GAsyncResult* r = d_->llamar(LIMITE_LLAMADA, [&](GAsyncReadyCallback fin, gpointer datos) {
      nm_device_get_applied_connection_async(dispositivo, 0, d_->cancelar, fin, datos);
    });
    guint64 version = 0;
    Error error;
    Ref<NMConnection> aplicada{nm_device_get_applied_connection_finish(dispositivo, r, &version, &error.e)};
    g_object_unref(r);
    if (!aplicada.p) {
      if (error.denegado()) return fallo(texto_nm_sin_permiso(interfaz));
      return {};  // no longer active
    }

    AjustesNm guardado;
    if (NMActiveConnection* ac = nm_device_get_active_connection(dispositivo))
      guardado = leer_ajustes(NM_CONNECTION(nm_active_connection_get_connection(ac)));
    const auto [direcciones, puerta] = direcciones_de(dispositivo, aplicada.p);
    const AjustesNm aplicado = leer_ajustes(aplicada.p);
    // The rules of addresses the device had stay while no link has them (origen_linux.hpp).
    const auto hechos = leer_kernel();
    const AjustesNm deseado = ajustes_nm(papel, guardado, direcciones, puerta,
                                         hechos ? aplicado.reglas : std::vector<ReglaKernel>{},
                                         hechos ? hechos->direcciones : std::vector<DireccionKernel>{});
    if (aplicado == deseado && en_el_kernel(interfaz, papel)) return {};
    escribir_ajustes(aplicada.p, deseado);

    // Not while the lease is young (see EDAD_CONCESION_S).
    d_->sondear(std::chrono::seconds(EDAD_CONCESION_S + 1), 100ms, [&] {
      auto inicio = inicio_concesion(dispositivo);
      return !inicio || ahora_s() - *inicio >= EDAD_CONCESION_S;
    });
    r = d_->llamar(LIMITE_LLAMADA, [&](GAsyncReadyCallback fin, gpointer datos) {
      nm_device_reapply_async(dispositivo, aplicada.p, version, 0, d_->cancelar, fin, datos);
    });
    Error fallo_reaplicar;
    const bool hecho = nm_device_reapply_finish(dispositivo, r, &fallo_reaplicar.e);
    g_object_unref(r);
    if (!hecho) {
      if (fallo_reaplicar.denegado()) return fallo(texto_nm_sin_permiso(interfaz));
      if (!g_error_matches(fallo_reaplicar.e, NM_DEVICE_ERROR, NM_DEVICE_ERROR_VERSION_ID_MISMATCH))
        return fallo(texto_nm_prioridades(interfaz));
      continue;
    }
    // The reapply restarts the device's DHCP client; its routes come with the new lease.
    if (d_->sondear(LIMITE_KERNEL, PASO_KERNEL, [&] { return activo(dispositivo) && en_el_kernel(interfaz, papel); }))
      return {};
  }
  return fallo(texto_nm_prioridades(interfaz));
}

Resultado<void> ClienteNm::activar(const std::string& interfaz) {
  NMDevice* dispositivo = nm_client_get_device_by_iface(d_->cliente, interfaz.c_str());
  if (!dispositivo) return fallo(texto_nm_encender(interfaz));
  if (activo(dispositivo)) return {};
  // No connection named: NetworkManager picks the device's best available one.
  GAsyncResult* r = d_->llamar(LIMITE_LLAMADA, [&](GAsyncReadyCallback fin, gpointer datos) {
    nm_client_activate_connection_async(d_->cliente, nullptr, dispositivo, nullptr, d_->cancelar, fin, datos);
  });
  Error error;
  Ref<NMActiveConnection> activa{nm_client_activate_connection_finish(d_->cliente, r, &error.e)};
  g_object_unref(r);
  if (!activa.p) return fallo(error.denegado() ? texto_nm_sin_permiso(interfaz) : texto_nm_encender(interfaz));
  d_->esperar(LIMITE_NM, [&] {
    const auto estado = nm_active_connection_get_state(activa.p);
    return activo(dispositivo) || estado == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED ||
           nm_device_get_state(dispositivo) == NM_DEVICE_STATE_FAILED;
  });
  if (activo(dispositivo)) {
    // NetworkManager reports the device activated a moment before its IP configuration shows
    // the lease (1.52): what is reapplied next is built from that configuration.
    d_->sondear(LIMITE_KERNEL, PASO_KERNEL, [&] {
      const auto [direcciones, puerta] = direcciones_de(dispositivo, nullptr);
      return !activo(dispositivo) || (!direcciones.empty() && !puerta.empty());
    });
    return {};
  }
  const bool cayo = nm_active_connection_get_state(activa.p) == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED ||
                    nm_device_get_state(dispositivo) == NM_DEVICE_STATE_FAILED;
  return fallo(cayo ? texto_nm_encender(interfaz) : texto_nm_encender_tarde(interfaz));
}

Resultado<void> ClienteNm::desconectar(const std::string& interfaz) {
  NMDevice* dispositivo = nm_client_get_device_by_iface(d_->cliente, interfaz.c_str());
  // Off already, or unknown to NetworkManager, counts as done.
  if (!dispositivo || apagado(dispositivo)) return {};
  GAsyncResult* r = d_->llamar(LIMITE_LLAMADA, [&](GAsyncReadyCallback fin, gpointer datos) {
    nm_device_disconnect_async(dispositivo, d_->cancelar, fin, datos);
  });
  Error error;
  const bool hecho = nm_device_disconnect_finish(dispositivo, r, &error.e);
  g_object_unref(r);
  if (!hecho && error.denegado()) return fallo(texto_nm_sin_permiso(interfaz));
  // A failed call is forgiven when the device is off anyway, for instance because it went down on
  // its own; the wait below then succeeds at once.
  if (!hecho && !apagado(dispositivo)) return fallo(texto_nm_apagar(interfaz));
  if (d_->esperar(LIMITE_NM, [&] { return apagado(dispositivo); })) return {};
  return fallo(texto_nm_apagar(interfaz));
}

}  // namespace duvanta
