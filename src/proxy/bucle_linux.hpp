#pragma once
// The process's event loop (one per network namespace): the proxies' listeners, the
// connections' handshakes and their tunnels, all on one thread.
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/cola_trabajos.hpp"
#include "proxy/conexion_linux.hpp"
#include "proxy/dueno_linux.hpp"
#include "proxy/ipv4.hpp"
#include "proxy/salida.hpp"
#include "proxy/traspaso_linux.hpp"

namespace duvanta::relevo {

// A proxy's listener, served by the loop.
struct Servicio {
  int fd = -1;
  PiezasProxy piezas;
  std::promise<void> cerrada;
  bool pendiente = false;  // connections may be waiting: accept at `reintentar`
  Instante reintentar{};
};

// Started by the first proxy or tunnel, ended after a while without any.
class Bucle {
 public:
  // Runs `tarea` on the loop's thread. False when the loop cannot be started.
  bool encargar(std::function<void()> tarea);

  // The rest on the loop's thread, but `resuelto`.

  // Serves a proxy's non-blocking listener until its stop flag is seen.
  void servir(std::unique_ptr<Servicio> s);
  // An established tunnel from elsewhere.
  void relevar(std::unique_ptr<Conexion> c);
  // From any thread: the answer of a name lookup for `c`, which waits in the loop.
  bool resuelto(Conexion* c, std::optional<Ipv4> ip);
  // Runs a name lookup on the loop's small pool of threads. False when no thread can run it.
  bool buscar_fuera(std::function<void()> busqueda) { return busquedas_.encargar(std::move(busqueda)); }
  // Connections accepted whose tunnel is not yet established.
  size_t& en_arranque() { return en_arranque_; }

  // Watches the outgoing socket of `c`.
  bool vigilar_remoto(Conexion& c);
  // Stops watching the outgoing socket of `c` and closes it.
  void soltar_remoto(Conexion& c);
  // `c`'s handshake or connect runs out of time at `hasta` (replacing the last deadline).
  void poner_limite(Conexion& c, Instante hasta);
  void quitar_limite(Conexion& c);
  // Runs a tunnel's turn in both directions; false once both have ended.
  bool relevar_turno(Conexion& c);
  // Resets the established tunnels whose bytes `datos` counts and ends their connects under
  // way as timed out.
  void cortar(const Trafico* datos);

 private:
  bool arrancar();
  void cerrar();
  bool vigilar(Conexion& c, int fd, uint64_t lado);
  void a_turno(Conexion* c);
  void ejecutar_tareas();
  void aceptar(Servicio& s, Instante ahora);
  bool avanzar(Conexion& c);
  void anotar(Conexion* c);
  void terminar(Conexion* c);
  void atender_servicios(Instante ahora);
  void vencer(Instante ahora);
  int espera(Instante ahora) const;
  void correr();

  std::mutex m_;
  bool vivo_ = false;
  int epoll_ = -1;
  int aviso_ = -1;
  std::vector<std::function<void()>> tareas_;
  // Owned by the loop's thread.
  std::vector<std::unique_ptr<Servicio>> servicios_;
  std::vector<Conexion*> listos_;
  Limites limites_;
  Traspaso traspaso_;
  // Every connection the loop owns. Their other references live only in the kernel's epoll
  // data, where nothing (a leak checker, a core dump's reader) can follow them.
  Conexion* primera_ = nullptr;
  size_t en_arranque_ = 0;
  // Asks the kernel who opened each connection accepted.
  DuenoConexiones dueno_;
  // The loop's own pool, not the program's: its threads must start in the loop's network
  // namespace, and a lookup must not wait behind a slow command.
  ColaTrabajos busquedas_;

 public:
  Bucle();
};

// The loop of the calling thread's network namespace.
Bucle& bucle();

}  // namespace duvanta::relevo
