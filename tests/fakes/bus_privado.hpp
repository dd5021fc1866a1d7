/*
 * Runs a private D-Bus daemon for tests and puts imitation system services on it. BusPrivado
 * starts the daemon and publishes its address; a ServicioBus connects to that address, takes a
 * well-known name and answers calls from two maps fixed at construction. ValorBus pairs a
 * signature with the code that writes the value, which lets one reply path serve properties of
 * different types. The two functions at the end fill those maps to imitate systemd-resolved and
 * NetworkManager. The bus has to be running before a service is built, since the service's
 * constructor connects and claims its name at once.
 */
#pragma once
#include <arpa/inet.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fakes/carpeta_temporal.hpp"

extern char** environ;

namespace duvanta::prueba {

// A message bus of the test's own: a dbus-daemon on a socket in a temporary folder, with a
// configuration that lets anyone own any name. Stopped in the destructor.
class BusPrivado {
 public:
  // The shell's exit status is 0 only when dbus-daemon is found in the PATH, so a test can ask
  // this before it builds a bus.
  static bool disponible() { return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0; }

  BusPrivado() {
    direccion = "unix:path=" + (tmp_.ruta / "bus").string();
    const auto config = tmp_.ruta / "bus.conf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << direccion
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                             "</policy></busconfig>\n";
    // It prints its address once it accepts connections.
    int tubo[2];
    // Close-on-exec keeps both original ends out of the daemon. The copy made on descriptor 3 does
    // not inherit the flag, and that is the number given to --print-address.
    if (pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // With --nofork the spawned process is the daemon itself, so pid_ is the right process to
    // signal and wait for. These are named strings because argv needs writable char pointers that
    // live until the spawn.
    std::string programa = "dbus-daemon", conf = "--config-file=" + config.string(), sin = "--nofork",
                imprimir = "--print-address=3";
    char* argv[] = {programa.data(), conf.data(), sin.data(), imprimir.data(), nullptr};
    // Its complaints (rejected messages) go to a log beside the socket.
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 3);
    posix_spawn_file_actions_addopen(&acciones, 2, (tmp_.ruta / "bus.log").c_str(), O_WRONLY | O_CREAT, 0600);
    const int r = posix_spawnp(&pid_, programa.c_str(), &acciones, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    // The parent must drop its writing end: while it stayed open, the read below would never see
    // the end of the pipe if the daemon exited without printing an address.
    close(tubo[1]);
    std::string leido;
    char c;
    while (r == 0 && leido.find('\n') == std::string::npos && read(tubo[0], &c, 1) == 1) leido += c;
    close(tubo[0]);
    if (r != 0) throw std::runtime_error("cannot start dbus-daemon");
    // The pipe ended before a full line came, so the daemon gave no address. It is stopped and
    // reaped here because the destructor does not run when a constructor throws.
    if (leido.find('\n') == std::string::npos) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("dbus-daemon did not start");
    }
  }
  ~BusPrivado() {
    kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it has ended before tmp_, destroyed after this body,
    // goes away.
    waitpid(pid_, nullptr, 0);
  }
  BusPrivado(const BusPrivado&) = delete;
  BusPrivado& operator=(const BusPrivado&) = delete;

  std::string direccion;

 private:
  CarpetaTemporal tmp_;
  pid_t pid_ = -1;
};

// A property value: its D-Bus signature and how to write it inside the variant.
struct ValorBus {
  // Also the contained signature of the variant that wraps the value, so `escribir` must append
  // exactly one value of this type. The functions below capture their data by copy, since they run
  // later, on the service's thread.
  std::string firma;
  std::function<void(DBusMessageIter*)> escribir;

  static ValorBus booleano(bool v) {
    return {"b", [v](DBusMessageIter* it) {
              // libdbus reads a 32-bit dbus_bool_t through the pointer, so passing the address of
              // the one-byte bool would not do.
              dbus_bool_t b = v;
              dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
            }};
  }
  static ValorBus objeto(std::string ruta) {
    return {"o", [ruta](DBusMessageIter* it) {
              // String-like types are appended through the address of a char pointer, not through
              // the characters themselves.
              const char* r = ruta.c_str();
              dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &r);
            }};
  }
  static ValorBus numero(uint32_t n) {
    return {"u", [n](DBusMessageIter* it) {
              dbus_uint32_t x = n;
              dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &x);
            }};
  }
  // "au": each number as it travels, in host order.
  static ValorBus numeros(std::vector<uint32_t> ns) {
    return {"au", [ns](DBusMessageIter* it) {
              DBusMessageIter lista;
              dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "u", &lista);
              for (dbus_uint32_t n : ns) dbus_message_iter_append_basic(&lista, DBUS_TYPE_UINT32, &n);
              dbus_message_iter_close_container(it, &lista);
            }};
  }
  // "a(iiay)": link index, address family, address bytes.
  using Servidor = std::tuple<int32_t, int32_t, std::vector<uint8_t>>;
  static ValorBus servidores(std::vector<Servidor> ss) {
    return {"a(iiay)", [ss](DBusMessageIter* it) {
              DBusMessageIter lista;
              dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &lista);
              for (const auto& [indice, familia, bytes] : ss) {
                DBusMessageIter campo, b;
                // A struct takes no contained signature, its fields define it. Each inner
                // container has to be closed before its parent is written to again, hence the
                // closing order: bytes, struct, list.
                dbus_message_iter_open_container(&lista, DBUS_TYPE_STRUCT, nullptr, &campo);
                dbus_int32_t i = indice, f = familia;
                dbus_message_iter_append_basic(&campo, DBUS_TYPE_INT32, &i);
                dbus_message_iter_append_basic(&campo, DBUS_TYPE_INT32, &f);
                dbus_message_iter_open_container(&campo, DBUS_TYPE_ARRAY, "y", &b);
                const uint8_t* datos = bytes.data();
                dbus_message_iter_append_fixed_array(&b, DBUS_TYPE_BYTE, &datos, static_cast<int>(bytes.size()));
                dbus_message_iter_close_container(&campo, &b);
                dbus_message_iter_close_container(&lista, &campo);
              }
              dbus_message_iter_close_container(it, &lista);
            }};
  }
};

// A stand-in service on a bus: owns `nombre` and answers Properties.Get from `propiedades`
// and the methods in `metodos` on its own thread; anything else gets an error reply.
class ServicioBus {
 public:
  using Clave = std::tuple<std::string, std::string, std::string>;  // path, interface, member
  // Answers the call, or nothing for "no such object".
  using Metodo = std::function<DBusMessage*(DBusMessage* pedido)>;

  ServicioBus(const std::string& direccion, const std::string& nombre, std::map<Clave, ValorBus> propiedades,
              std::map<Clave, Metodo> metodos = {})
      : propiedades_(std::move(propiedades)), metodos_(std::move(metodos)) {
    // The connection is opened on the constructing thread and then used by hilo_, so libdbus needs
    // its locks set up before that.
    dbus_threads_init_default();
    DBusError e;
    dbus_error_init(&e);
    // A private connection belongs to this object alone, which is what allows the destructor to
    // close it; several services in one process do not share it.
    c_ = dbus_connection_open_private(direccion.c_str(), &e);
    if (!c_ || !dbus_bus_register(c_, &e) ||
        dbus_bus_request_name(c_, nombre.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      // Without queueing, a name that already has an owner is an ordinary reply and not a D-Bus
      // error, so the error may be unset here.
      std::string motivo = dbus_error_is_set(&e) ? e.message : "name taken";
      dbus_error_free(&e);
      throw std::runtime_error("the stand-in cannot own " + nombre + ": " + motivo);
    }
    // Started last, once the name is owned and all the members exist. Calls that arrive before the
    // thread runs wait on the connection.
    hilo_ = std::thread([this] { atender(); });
  }
  ~ServicioBus() {
    parar_ = true;
    // The thread notices parar_ after its current wait, of 20 ms at most, and any messages still
    // queued. It must be joined before the connection it uses is closed.
    hilo_.join();
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  ServicioBus(const ServicioBus&) = delete;
  ServicioBus& operator=(const ServicioBus&) = delete;

  // Calls seen, "interface.member path", in order.
  std::vector<std::string> llamadas() {
    // Returns a copy made under the lock, because the service's thread may be adding a call
    // meanwhile.
    std::lock_guard l(m_);
    return llamadas_;
  }

 private:
  void atender() {
    while (!parar_) {
      dbus_connection_read_write(c_, 20);
      // One read can bring several messages, so the queue is emptied before waiting again. Signals
      // and other messages that are not calls are dropped without a reply.
      while (DBusMessage* m = dbus_connection_pop_message(c_)) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) responder(m);
        dbus_message_unref(m);
      }
    }
  }

  void responder(DBusMessage* m) {
    // The interface is optional in a method call, and building a std::string from a null pointer
    // is undefined, so a missing field becomes an empty text.
    const auto texto = [](const char* s) { return std::string(s ? s : ""); };
    const std::string ruta = texto(dbus_message_get_path(m)), interfaz = texto(dbus_message_get_interface(m)),
                      miembro = texto(dbus_message_get_member(m));
    {
      // Only the log needs the lock: the two maps do not change after construction. It is released
      // before a handler runs.
      std::lock_guard l(m_);
      llamadas_.push_back(interfaz + "." + miembro + " " + ruta);
    }
    // Stays null when the arguments are wrong, the key is unknown or the handler returns nothing;
    // all those cases end in the one error reply below.
    DBusMessage* r = nullptr;
    if (interfaz == "org.freedesktop.DBus.Properties" && miembro == "Get") {
      const char *i = nullptr, *n = nullptr;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &i, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID))
        if (auto it = propiedades_.find({ruta, i, n}); it != propiedades_.end()) {
          r = dbus_message_new_method_return(m);
          DBusMessageIter raiz, variante;
          dbus_message_iter_init_append(r, &raiz);
          dbus_message_iter_open_container(&raiz, DBUS_TYPE_VARIANT, it->second.firma.c_str(), &variante);
          it->second.escribir(&variante);
          dbus_message_iter_close_container(&raiz, &variante);
        }
    } else if (auto it = metodos_.find({ruta, interfaz, miembro}); it != metodos_.end()) {
      r = it->second(m);
    }
    if (!r) r = dbus_message_new_error(m, "org.freedesktop.DBus.Error.UnknownObject", "no such thing");
    dbus_connection_send(c_, r, nullptr);
    // Sending takes its own reference, so this one is released here. That includes replies built
    // by a handler, which hands over its reference by returning the message.
    dbus_message_unref(r);
  }

  std::map<Clave, ValorBus> propiedades_;
  std::map<Clave, Metodo> metodos_;
  DBusConnection* c_ = nullptr;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
  std::mutex m_;
  std::vector<std::string> llamadas_;
};

// systemd-resolved: Manager.DNS lists these servers, each with its link index (0: global);
// an address with a colon is IPv6.
inline std::unique_ptr<ServicioBus> resolved_falso(const std::string& bus,
                                                   const std::vector<std::pair<int, std::string>>& servidores) {
  std::vector<ValorBus::Servidor> lista;
  for (const auto& [indice, texto] : servidores) {
    const int familia = texto.find(':') == std::string::npos ? AF_INET : AF_INET6;
    std::vector<uint8_t> b(familia == AF_INET ? 4 : 16);
    inet_pton(familia, texto.c_str(), b.data());
    lista.emplace_back(indice, familia, std::move(b));
  }
  return std::make_unique<ServicioBus>(
      bus, "org.freedesktop.resolve1",
      std::map<ServicioBus::Clave, ValorBus>{
          {{"/org/freedesktop/resolve1", "org.freedesktop.resolve1.Manager", "DNS"}, ValorBus::servidores(lista)}});
}

// One NetworkManager device: whether it is managed, its IPv4 name servers (nothing: the
// device has no IPv4 configuration) and its NM_DEVICE_STATE_* (activated by default).
struct DispositivoNm {
  bool gestionado = true;
  // Nothing and an empty list differ: without a value Ip4Config is "/", with an empty list it
  // points to a configuration whose Nameservers is empty.
  std::optional<std::vector<std::string>> servidores;
  uint32_t estado = 100;
};

// NetworkManager with these devices by interface name; any other name is unknown to it.
inline std::unique_ptr<ServicioBus> network_manager_falso(const std::string& bus,
                                                          const std::map<std::string, DispositivoNm>& dispositivos) {
  const std::string nm = "org.freedesktop.NetworkManager", dev = nm + ".Device";
  std::map<std::string, std::string> rutas;
  std::map<ServicioBus::Clave, ValorBus> propiedades;
  int n = 0;
  for (const auto& [nombre, d] : dispositivos) {
    // Numbers follow the map's order by name, from 1: with "eth0" and "wlan0", these get Devices/1
    // and Devices/2, and their configurations share the same numbers.
    const std::string ruta = "/org/freedesktop/NetworkManager/Devices/" + std::to_string(++n);
    const std::string ip4 = "/org/freedesktop/NetworkManager/IP4Config/" + std::to_string(n);
    rutas[nombre] = ruta;
    propiedades.emplace(ServicioBus::Clave{ruta, dev, "Managed"}, ValorBus::booleano(d.gestionado));
    propiedades.emplace(ServicioBus::Clave{ruta, dev, "Ip4Config"}, ValorBus::objeto(d.servidores ? ip4 : "/"));
    propiedades.emplace(ServicioBus::Clave{ruta, dev, "State"}, ValorBus::numero(d.estado));
    std::vector<uint32_t> numeros;  // each address's bytes in network order
    for (const auto& s : d.servidores.value_or(std::vector<std::string>{})) {
      uint32_t x = 0;
      inet_pton(AF_INET, s.c_str(), &x);
      numeros.push_back(x);
    }
    // Added for each device, also without servers; then Ip4Config is "/" and does not lead here.
    propiedades.emplace(ServicioBus::Clave{ip4, nm + ".IP4Config", "Nameservers"}, ValorBus::numeros(numeros));
  }
  // Captures the paths by copy, because the service keeps calling this after the function has
  // returned.
  auto por_nombre = [rutas](DBusMessage* m) -> DBusMessage* {
    const char* nombre = nullptr;
    // A call without a string argument returns nothing, which the service turns into its general
    // error; an unknown name gets NetworkManager's own error below.
    if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &nombre, DBUS_TYPE_INVALID)) return nullptr;
    auto it = rutas.find(nombre);
    if (it == rutas.end())
      return dbus_message_new_error(m, "org.freedesktop.NetworkManager.UnknownDevice", "No device found");
    DBusMessage* r = dbus_message_new_method_return(m);
    const char* ruta = it->second.c_str();
    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &ruta, DBUS_TYPE_INVALID);
    return r;
  };
  return std::make_unique<ServicioBus>(
      bus, nm, std::move(propiedades),
      std::map<ServicioBus::Clave, ServicioBus::Metodo>{
          {{"/org/freedesktop/NetworkManager", nm, "GetDeviceByIpIface"}, por_nombre}});
}

}  // namespace duvanta::prueba
