// Every connection of the process's proxies runs on one event loop: the listeners, the
// handshakes with their outgoing connects, and the established tunnels. Only a name that is
// neither a literal nor cached is looked up on a thread of its own. An idle tunnel costs its
// two sockets and a small record, no thread, stack, buffer or pipe. Each direction copies
// through a shared buffer until it has moved enough for splice to pay; then it gets a pipe of
// its own.
#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "lib/utf8.hpp"
#include "proxy/hilos.hpp"
#include "proxy/salida.hpp"
#include "proxy/salida_linux.hpp"
#include "proxy/socks5.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

constexpr size_t BUFFER_COMUN = 65536;
constexpr uint64_t MOVIDOS_PARA_TUBERIA = 128 * 1024;
// Size asked for a direction's pipe: fewer, larger splices per MiB moved.
constexpr int TUBERIA = 1 << 20;
// A pipe unused for a whole sweep period (two at most) is given back: pipes count against
// the user's pipe quota and hold two descriptors.
constexpr auto BARRIDO_TUBERIAS = std::chrono::seconds(5);
// Bytes one direction moves before the other tunnels get their turn.
constexpr uint64_t TURNO = 4 << 20;
// The loop (its thread and descriptors) ends after this long without proxies or connections.
constexpr int ESPERA_SIN_TUNELES_MS = 2000;
// Every read of a handshake waits at most this long.
constexpr auto ESPERA_SALUDO = std::chrono::seconds(30);
// A stop request is seen within this step; a failed accept is tried again after it.
constexpr auto PASO_ESPERA = std::chrono::milliseconds(40);
// Connections accepted in one go before the others get their turn.
constexpr int ACEPTADAS_POR_TURNO = 64;

// Tags in the low bits of an event's data (records are aligned to 8).
constexpr uint64_t LADO_REMOTO = 1;
constexpr uint64_t ES_SERVICIO = 2;

// One socket of a tunnel and what the last events said it is ready for.
struct Extremo {
  int fd = -1;
  bool leer = false;
  bool escribir = false;
  bool fin = false;  // end of stream or error seen: read until the system says so
  bool roto = false;  // error or hang-up seen (while connecting: the connect failed)
};

// One direction: what was read and not yet written sits in `pendiente` or in the pipe.
struct Sentido {
  Extremo* de;
  Extremo* a;
  std::unique_ptr<uint8_t[]> pendiente;
  size_t inicio = 0, fin = 0;
  int tubo_lectura = -1, tubo_escritura = -1;
  size_t en_tubo = 0;
  size_t capacidad = 0;
  uint64_t movidos = 0;
  unsigned uso = 0;         // sweep period of the last bytes moved through the pipe
  bool con_tubo_en_lista = false;
  bool origen_acabado = false;
  bool hecho = false;

  Sentido(Extremo* d, Extremo* a_) : de(d), a(a_) {}
  ~Sentido() { soltar_tubo(); }
  void soltar_tubo() {
    if (tubo_lectura >= 0) close(tubo_lectura);
    if (tubo_escritura >= 0) close(tubo_escritura);
    tubo_lectura = tubo_escritura = -1;
    en_tubo = 0;
  }
};

struct Conexion;
using Instante = std::chrono::steady_clock::time_point;
using Limites = std::multimap<Instante, Conexion*>;

// A proxy's listener, served by the loop.
struct Servicio {
  int fd = -1;
  PiezasProxy piezas;
  std::promise<void> cerrada;
  bool pendiente = false;  // connections may be waiting: accept at `reintentar`
  Instante reintentar{};
};

enum class Fase { saludo, peticion, nombre, conectando, tunel };

// What a connection holds until its tunnel is established.
struct Arranque {
  uint8_t datos[1024];  // one greeting, one request and what the client sent behind them
  size_t largo = 0;
  PiezasProxy piezas;
  RutaProxy ruta;  // as it was when the connection was accepted
  Ipv4 destino{};
  uint16_t puerto = 0;
  bool reintentado = false;  // the link was looked up again for this connection
  std::optional<std::optional<Ipv4>> resuelto;  // the name lookup's answer, once it is in
  std::optional<Limites::iterator> limite;

  std::span<const uint8_t> vista() const { return {datos, largo}; }
  void consumir(size_t n) {
    std::memmove(datos, datos + n, largo - n);
    largo -= n;
  }
};

struct Conexion {
  Extremo cliente, remoto;
  Sentido subida{&cliente, &remoto};
  Sentido bajada{&remoto, &cliente};
  std::shared_ptr<std::atomic<uint64_t>> datos;
  std::unique_ptr<Arranque> arranque;
  Fase fase = Fase::tunel;
  bool en_turno = false;
  bool vencida = false;  // its handshake or connect ran out of time

  ~Conexion() {
    if (cliente.fd >= 0) close(cliente.fd);
    if (remoto.fd >= 0) close(remoto.fd);
  }
};

enum class Paso { espera, turno };

void guardar_pendiente(Sentido& s, const uint8_t* datos, size_t n) {
  s.pendiente.reset(new uint8_t[n]);
  std::memcpy(s.pendiente.get(), datos, n);
  s.inicio = 0;
  s.fin = n;
}

// Moves what it can in one direction. Ends the direction (half-closing its destination) at
// the end of its source or at the first read or write error, as the blocking relay does.
Paso mover(Sentido& s, uint8_t* buffer, std::atomic<uint64_t>& datos) {
  uint64_t en_este_turno = 0;
  auto acabar = [&] {
    shutdown(s.a->fd, SHUT_WR);
    s.hecho = true;
    s.pendiente.reset();
  };
  auto contar = [&](size_t w) {
    datos.fetch_add(w);
    s.movidos += w;
    en_este_turno += w;
  };
  while (!s.hecho) {
    if (en_este_turno >= TURNO) return Paso::turno;
    // What was read and not yet written goes first: held bytes, or bytes in the pipe.
    const bool retenidos = s.fin > s.inicio;
    if (retenidos || s.en_tubo > 0) {
      if (!s.a->escribir) return Paso::espera;
      ssize_t w = retenidos ? send(s.a->fd, s.pendiente.get() + s.inicio, s.fin - s.inicio, MSG_NOSIGNAL)
                            : splice(s.tubo_lectura, nullptr, s.a->fd, nullptr, s.en_tubo,
                                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          s.a->escribir = false;
          return Paso::espera;
        }
        acabar();
        break;
      }
      contar(static_cast<size_t>(w));
      if (!retenidos) {
        s.en_tubo -= static_cast<size_t>(w);
      } else if ((s.inicio += static_cast<size_t>(w)) == s.fin) {
        s.pendiente.reset();
        s.inicio = s.fin = 0;
      }
      continue;
    }
    if (s.origen_acabado) {
      acabar();
      break;
    }
    if (!s.de->leer) return Paso::espera;

    if (s.tubo_lectura < 0 && s.movidos >= MOVIDOS_PARA_TUBERIA) {
      int tubo[2];
      if (pipe2(tubo, O_CLOEXEC | O_NONBLOCK) == 0) {
        s.tubo_lectura = tubo[0];
        s.tubo_escritura = tubo[1];
        // Past the user's pipe quota the pipe keeps its default size.
        long c = fcntl(tubo[1], F_SETPIPE_SZ, TUBERIA);
        if (c <= 0) c = fcntl(tubo[1], F_GETPIPE_SZ);
        s.capacidad = c > 0 ? static_cast<size_t>(c) : BUFFER_COMUN;
      } else {
        s.movidos = 0;  // out of descriptors or pipe quota: copy on, try again later
      }
    }
    if (s.tubo_lectura >= 0) {
      ssize_t n = splice(s.de->fd, nullptr, s.tubo_escritura, nullptr, s.capacidad, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        s.de->leer = false;
        return Paso::espera;
      }
      if (n <= 0) {
        s.origen_acabado = true;
        continue;
      }
      s.en_tubo = static_cast<size_t>(n);
      continue;
    }

    ssize_t n = recv(s.de->fd, buffer, BUFFER_COMUN, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      s.de->leer = false;
      return Paso::espera;
    }
    if (n <= 0) {
      s.origen_acabado = true;
      continue;
    }
    // A short read emptied the socket; anything later raises a new event. Not so once the
    // end of the stream was signalled: that raises none, so read on until it shows.
    if (static_cast<size_t>(n) < BUFFER_COMUN && !s.de->fin) s.de->leer = false;
    size_t escritos = 0;
    while (s.a->escribir && escritos < static_cast<size_t>(n)) {
      ssize_t w = send(s.a->fd, buffer + escritos, static_cast<size_t>(n) - escritos, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EAGAIN) {
        s.a->escribir = false;
        break;
      }
      if (w < 0) {
        acabar();
        return Paso::espera;
      }
      contar(static_cast<size_t>(w));
      escritos += static_cast<size_t>(w);
    }
    if (escritos < static_cast<size_t>(n)) guardar_pendiente(s, buffer + escritos, static_cast<size_t>(n) - escritos);
  }
  return Paso::espera;
}

// Writes a whole handshake reply at once (a fresh socket always has room for it).
bool responder(int fd, std::span<const uint8_t> bytes) {
  while (true) {
    ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    return w == static_cast<ssize_t>(bytes.size());
  }
}

bool responder(int fd, CodigoSocks codigo) { return responder(fd, respuesta_socks(codigo)); }

// The process's loop: started by the first proxy or tunnel, ended after a while without any.
class Bucle {
 public:
  // Runs `tarea` on the loop's thread. False when the loop cannot be started.
  bool encargar(std::function<void()> tarea) {
    std::unique_lock g(m_);
    if (!vivo_ && !arrancar()) return false;
    tareas_.push_back(std::move(tarea));
    bool despertar = tareas_.size() == 1;
    g.unlock();
    if (despertar) {
      uint64_t uno = 1;
      (void)!write(aviso_, &uno, sizeof uno);
    }
    return true;
  }

  // On the loop's thread.
  void servir(std::unique_ptr<Servicio> s) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLET;
    e.data.u64 = reinterpret_cast<uintptr_t>(s.get()) | ES_SERVICIO;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, s->fd, &e) != 0) {
      // Not served: closed at once, as after a stop.
      close(s->fd);
      s->cerrada.set_value();
      return;
    }
    s->pendiente = true;  // connections may have queued before it was watched
    servicios_.push_back(std::move(s));
  }

  // On the loop's thread: an established tunnel from elsewhere.
  void relevar(std::unique_ptr<Conexion> c) {
    if (!vigilar(*c, c->cliente.fd, 0) || !vigilar(*c, c->remoto.fd, LADO_REMOTO)) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, c->cliente.fd, nullptr);
      return;
    }
    ++conexiones_;
    c.release();
  }

  // From any thread: the answer of a name lookup for `c`, which waits in the loop.
  bool resuelto(Conexion* c, std::optional<Ipv4> ip) {
    return encargar([this, c, ip] {
      c->arranque->resuelto = ip;
      a_turno(c);
    });
  }

 private:
  // With the lock held.
  bool arrancar() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    aviso_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;
    if (epoll_ < 0 || aviso_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, aviso_, &e) != 0 ||
        !lanzar_hilo([this] { correr(); })) {
      cerrar();
      return false;
    }
    vivo_ = true;
    return true;
  }

  void cerrar() {
    if (epoll_ >= 0) close(epoll_);
    if (aviso_ >= 0) close(aviso_);
    epoll_ = aviso_ = -1;
  }

  bool vigilar(Conexion& c, int fd, uint64_t lado) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.u64 = reinterpret_cast<uintptr_t>(&c) | lado;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0;
  }

  void a_turno(Conexion* c) {
    if (!c->en_turno) {
      c->en_turno = true;
      listos_.push_back(c);
    }
  }

  void ejecutar_tareas() {
    uint64_t cuenta;
    (void)!read(aviso_, &cuenta, sizeof cuenta);
    std::vector<std::function<void()>> tareas;
    {
      std::lock_guard g(m_);
      tareas.swap(tareas_);
    }
    for (auto& t : tareas) t();
  }

  void poner_limite(Conexion& c, Instante hasta) {
    quitar_limite(c);
    c.arranque->limite = limites_.emplace(hasta, &c);
  }

  void quitar_limite(Conexion& c) {
    if (!c.arranque || !c.arranque->limite) return;
    limites_.erase(*c.arranque->limite);
    c.arranque->limite.reset();
  }

  void aceptar(Servicio& s, Instante ahora) {
    for (int i = 0; i < ACEPTADAS_POR_TURNO; ++i) {
      int fd = accept4(s.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          s.pendiente = false;
          return;
        }
        // Out of descriptors, say: the waiting connections stay queued for the next step.
        s.reintentar = ahora + PASO_ESPERA;
        return;
      }
      s.piezas.conexiones->fetch_add(1);
      // Out of memory, the connection is closed and the proxy goes on.
      std::unique_ptr<Conexion> c;
      try {
        c.reset(new Conexion);
        c->cliente.fd = fd;
        c->arranque.reset(new Arranque);
        c->datos = s.piezas.datos;
        c->fase = Fase::saludo;
        c->arranque->piezas = s.piezas;
        c->arranque->ruta = s.piezas.ruta->copia();
        poner_limite(*c, ahora + ESPERA_SALUDO);
        listos_.reserve(listos_.size() + 1);
      } catch (...) {
        if (c) quitar_limite(*c);
        else close(fd);
        continue;
      }
      if (!vigilar(*c, fd, 0)) {
        quitar_limite(*c);
        continue;
      }
      ++conexiones_;
      // The greeting often came with the connection: read at once.
      c->cliente.leer = c->cliente.escribir = true;
      a_turno(c.release());
    }
    s.reintentar = ahora;  // more may be waiting: after the others' turn
  }

  // Reads and answers the handshake as far as the bytes in allow. False: close the connection.
  bool saludar(Conexion& c) {
    Arranque& a = *c.arranque;
    while (true) {
      if (c.fase == Fase::saludo) {
        LecturaSaludo l = leer_saludo(a.vista());
        if (l.avance == Avance::error) return false;
        if (l.avance == Avance::hecho) {
          a.consumir(l.usados);
          if (!responder(c.cliente.fd, RESPUESTA_METODO)) return false;
          c.fase = Fase::peticion;
          continue;
        }
      } else {
        LecturaPeticion l = leer_peticion(a.vista());
        if (l.avance == Avance::hecho) {
          a.consumir(l.usados);
          quitar_limite(c);
          return pedir(c, l.peticion);
        }
      }
      if (!c.cliente.leer) return true;
      if (a.largo == sizeof a.datos) return false;
      ssize_t n = recv(c.cliente.fd, a.datos + a.largo, sizeof a.datos - a.largo, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        c.cliente.leer = false;
        return true;
      }
      if (n <= 0) return false;
      a.largo += static_cast<size_t>(n);
      poner_limite(c, std::chrono::steady_clock::now() + ESPERA_SALUDO);
    }
  }

  bool pedir(Conexion& c, const Peticion& peticion) {
    Arranque& a = *c.arranque;
    if (peticion.comando != COMANDO_CONNECT) {
      responder(c.cliente.fd, CodigoSocks::comando_no_soportado);
      return false;
    }
    a.puerto = peticion.puerto;
    std::optional<Ipv4> destino;
    if (auto* ip = std::get_if<Ipv4>(&peticion.destino)) destino = *ip;
    if (auto* nombre = std::get_if<std::string>(&peticion.destino)) {
      std::string texto = utf8_con_reemplazo(*nombre);
      destino = nombre_conocido(texto, *a.piezas.cache);
      if (!destino && a.ruta.ip) return buscar(c, std::move(texto));
    }
    return con_destino(c, destino);
  }

  // Looks the name up on a thread of its own; the connection waits in the loop meanwhile.
  bool buscar(Conexion& c, std::string nombre) {
    c.fase = Fase::nombre;
    Conexion* p = &c;
    return lanzar_hilo([this, p, nombre = std::move(nombre), ruta = c.arranque->ruta, cache = c.arranque->piezas.cache] {
      auto ip = resolver_nombre(nombre, ruta, *cache);
      // Without the loop (it cannot end while this connection waits) nothing is left to do.
      (void)resuelto(p, ip);
    });
  }

  bool con_destino(Conexion& c, std::optional<Ipv4> destino) {
    Arranque& a = *c.arranque;
    if (!a.ruta.ip || !destino) {
      responder(c.cliente.fd, CodigoSocks::inalcanzable);
      return false;
    }
    a.destino = *destino;
    // With the route's link; without one known, it is looked up first.
    if (a.ruta.enlace == 0) return reintentar(c, FalloConexion::ligado);
    auto r = intentar(c, a.ruta.enlace);
    return r ? true : reintentar(c, r.error());
  }

  // One connect attempt through link `indice`; the connection then waits for its end.
  std::expected<void, FalloConexion> intentar(Conexion& c, unsigned indice) {
    Arranque& a = *c.arranque;
    bool en_curso = false;
    auto r = empezar_conexion(*a.ruta.ip, indice, a.destino, a.puerto, en_curso);
    if (!r) return std::unexpected(r.error());
    c.remoto = Extremo{};
    c.remoto.fd = *r;
    if (!vigilar(c, c.remoto.fd, LADO_REMOTO)) {
      close(c.remoto.fd);
      c.remoto.fd = -1;
      return std::unexpected(FalloConexion::ligado);
    }
    c.fase = Fase::conectando;
    poner_limite(c, std::chrono::steady_clock::now() + TIEMPO_CONEXION);
    return {};
  }

  // After a failed attempt (or none, without a known link): the link may be gone, as some
  // systems let a socket bind to a link that no longer exists and fail only at connect. It
  // is looked up again, once per connection, and the connect tried again if it moved.
  bool reintentar(Conexion& c, FalloConexion fallo) {
    Arranque& a = *c.arranque;
    if (!a.reintentado) {
      a.reintentado = true;
      const unsigned conocido = a.ruta.enlace;
      const unsigned indice = indice_de_enlace(*a.ruta.ip);
      if (indice != conocido) {
        // Later connections bind to it at once.
        (void)a.piezas.ruta->usar([&](RutaProxy& r) {
          if (r.ip == a.ruta.ip && r.enlace == conocido) r.enlace = indice;
        });
        a.ruta.enlace = indice;
      }
      if (indice == 0) return false;
      if (indice != conocido) {
        auto r = intentar(c, indice);
        if (r) return true;
        fallo = r.error();
      }
    }
    if (fallo == FalloConexion::conexion) responder(c.cliente.fd, CodigoSocks::rechazada);
    return false;
  }

  void soltar_remoto(Conexion& c) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.remoto.fd, nullptr);
    close(c.remoto.fd);
    c.remoto = Extremo{};
  }

  // The outgoing connect ended (or ran out of time).
  bool conectado(Conexion& c) {
    if (!c.vencida && !c.remoto.roto && !c.remoto.escribir) return true;
    quitar_limite(c);
    if (c.vencida || c.remoto.roto) {
      c.vencida = false;
      soltar_remoto(c);
      return reintentar(c, FalloConexion::conexion);
    }
    auto local = direccion_local(c.remoto.fd);
    if (!local || !responder(c.cliente.fd, respuesta_socks(CodigoSocks::exito, local->first, local->second)))
      return false;
    // Bytes the client sent right behind its request belong to the tunnel.
    Arranque& a = *c.arranque;
    if (a.largo > 0) guardar_pendiente(c.subida, a.datos, a.largo);
    c.arranque.reset();
    c.fase = Fase::tunel;
    return relevar_turno(c);
  }

  // Runs a connection's turn; false once it is over.
  bool avanzar(Conexion& c) {
    switch (c.fase) {
      case Fase::saludo:
      case Fase::peticion:
        return !c.vencida && saludar(c);
      case Fase::nombre:
        if (!c.arranque->resuelto) return true;
        c.fase = Fase::peticion;
        return con_destino(c, *c.arranque->resuelto);
      case Fase::conectando:
        return conectado(c);
      case Fase::tunel:
        return relevar_turno(c);
    }
    return false;
  }

  bool relevar_turno(Conexion& c) {
    Paso arriba = mover_y_anotar(c.subida, *c.datos);
    Paso abajo = mover_y_anotar(c.bajada, *c.datos);
    if (c.subida.hecho && c.bajada.hecho) return false;
    if (arriba == Paso::turno || abajo == Paso::turno) a_turno(&c);
    return true;
  }

  Paso mover_y_anotar(Sentido& s, std::atomic<uint64_t>& datos) {
    uint64_t antes = s.movidos;
    Paso p = mover(s, buffer_.get(), datos);
    if (s.tubo_lectura >= 0) {
      if (s.movidos != antes) s.uso = periodo_;
      if (!s.con_tubo_en_lista) {
        con_tubo_.push_back(&s);
        s.con_tubo_en_lista = true;
      }
    }
    return p;
  }

  void olvidar_tubo(Sentido& s) {
    if (!s.con_tubo_en_lista) return;
    std::erase(con_tubo_, &s);
    s.con_tubo_en_lista = false;
  }

  // Gives back the pipes of directions that moved nothing since the last sweep; such a
  // direction copies again until it has moved enough for a pipe to pay.
  void barrer_tuberias(Instante ahora) {
    if (con_tubo_.empty() || ahora < proximo_barrido_) return;
    proximo_barrido_ = ahora + BARRIDO_TUBERIAS;
    std::erase_if(con_tubo_, [&](Sentido* s) {
      if (s->en_tubo > 0 || s->uso == periodo_) return false;
      s->soltar_tubo();
      s->movidos = 0;
      s->con_tubo_en_lista = false;
      return true;
    });
    ++periodo_;
  }

  void terminar(Conexion* c) {
    quitar_limite(*c);
    olvidar_tubo(c->subida);
    olvidar_tubo(c->bajada);
    // Removed by hand: a child being spawned may hold the sockets open past their close.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c->cliente.fd, nullptr);
    if (c->remoto.fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, c->remoto.fd, nullptr);
    delete c;
    --conexiones_;
  }

  // Stops the proxies asked to; accepts where connections wait.
  void atender_servicios(Instante ahora) {
    for (size_t i = 0; i < servicios_.size();) {
      Servicio& s = *servicios_[i];
      if (s.piezas.parar->load()) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
        close(s.fd);
        s.cerrada.set_value();
        servicios_.erase(servicios_.begin() + static_cast<ptrdiff_t>(i));
        continue;
      }
      if (s.pendiente && s.reintentar <= ahora) aceptar(s, ahora);
      ++i;
    }
  }

  void vencer(Instante ahora) {
    while (!limites_.empty() && limites_.begin()->first <= ahora) {
      Conexion* c = limites_.begin()->second;
      quitar_limite(*c);
      c->vencida = true;
      a_turno(c);
    }
  }

  int espera(Instante ahora) const {
    if (!listos_.empty()) return 0;
    long ms = -1;
    auto hasta = [&](Instante t) {
      long m = std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(t - ahora).count());
      if (ms < 0 || m < ms) ms = m;
    };
    if (!servicios_.empty()) ms = PASO_ESPERA.count();
    for (const auto& s : servicios_)
      if (s->pendiente) hasta(s->reintentar);
    if (!limites_.empty()) hasta(limites_.begin()->first);
    if (!con_tubo_.empty()) hasta(proximo_barrido_);
    if (ms < 0 && conexiones_ == 0) ms = ESPERA_SIN_TUNELES_MS;
    return static_cast<int>(ms);
  }

  void correr() {
    buffer_.reset(new uint8_t[BUFFER_COMUN]);
    std::vector<epoll_event> eventos(256);
    std::vector<Conexion*> turno;
    while (true) {
      int n = epoll_wait(epoll_, eventos.data(), static_cast<int>(eventos.size()),
                         espera(std::chrono::steady_clock::now()));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && conexiones_ == 0 && servicios_.empty() && listos_.empty()) {
        std::lock_guard g(m_);
        if (tareas_.empty()) {
          cerrar();
          vivo_ = false;
          buffer_.reset();
          return;
        }
        continue;
      }
      for (int i = 0; i < n; ++i) {
        uint64_t dato = eventos[i].data.u64;
        if (dato == 0) {
          ejecutar_tareas();
          continue;
        }
        if (dato & ES_SERVICIO) {
          reinterpret_cast<Servicio*>(dato & ~ES_SERVICIO)->pendiente = true;
          continue;
        }
        auto* c = reinterpret_cast<Conexion*>(dato & ~LADO_REMOTO);
        Extremo& e = (dato & LADO_REMOTO) ? c->remoto : c->cliente;
        uint32_t ev = eventos[i].events;
        if (ev & (EPOLLHUP | EPOLLERR)) e.roto = true;
        if (ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) e.fin = true;
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) e.leer = true;
        if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) e.escribir = true;
        a_turno(c);
      }
      Instante ahora = std::chrono::steady_clock::now();
      atender_servicios(ahora);
      vencer(ahora);
      barrer_tuberias(ahora);
      turno.swap(listos_);
      for (Conexion* c : turno) {
        c->en_turno = false;
        // A failure inside one connection (out of memory, say) ends that connection only.
        bool sigue = false;
        try {
          sigue = avanzar(*c);
        } catch (...) {
        }
        if (!sigue) terminar(c);
      }
      turno.clear();
    }
  }

  std::mutex m_;
  bool vivo_ = false;
  int epoll_ = -1;
  int aviso_ = -1;
  std::vector<std::function<void()>> tareas_;
  // Owned by the loop's thread.
  std::vector<std::unique_ptr<Servicio>> servicios_;
  std::vector<Conexion*> listos_;
  Limites limites_;
  std::vector<Sentido*> con_tubo_;
  unsigned periodo_ = 1;
  Instante proximo_barrido_{};
  size_t conexiones_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// The loop of the calling thread's network namespace: the loop's thread opens the outgoing
// sockets, and a socket belongs to the namespace of the thread that creates it. Loops are
// never destroyed: their threads may outlive main.
Bucle& bucle() {
  struct stat ns{};
  uint64_t clave = stat("/proc/thread-self/ns/net", &ns) == 0 ? (uint64_t{ns.st_dev} << 32) ^ ns.st_ino : 0;
  static std::mutex m;
  static auto* bucles = new std::map<uint64_t, Bucle*>;
  std::lock_guard g(m);
  Bucle*& b = (*bucles)[clave];
  if (!b) b = new Bucle;
  return *b;
}

bool no_bloqueante(int fd) { return fcntl(fd, F_SETFL, O_RDWR | O_NONBLOCK) == 0; }

}  // namespace

bool servir_proxy(int escucha, PiezasProxy piezas, std::promise<void> cerrada) {
  auto s = std::make_shared<std::unique_ptr<Servicio>>(new Servicio{escucha, std::move(piezas), std::move(cerrada)});
  Bucle& b = bucle();
  return b.encargar([&b, s] { b.servir(std::move(*s)); });
}

bool relevar_tunel(int cliente, int remoto, std::vector<uint8_t> adelantados,
                   std::shared_ptr<std::atomic<uint64_t>> datos) {
  std::unique_ptr<Conexion> c(new (std::nothrow) Conexion);
  if (!c) {
    close(cliente);
    close(remoto);
    return false;
  }
  c->cliente.fd = cliente;
  c->remoto.fd = remoto;
  c->datos = std::move(datos);
  if (!adelantados.empty()) guardar_pendiente(c->subida, adelantados.data(), adelantados.size());
  if (!no_bloqueante(cliente) || !no_bloqueante(remoto)) return false;
  auto p = std::make_shared<std::unique_ptr<Conexion>>(std::move(c));
  Bucle& b = bucle();
  return b.encargar([&b, p] { b.relevar(std::move(*p)); });
}

}  // namespace duvanta
