#include "proxy/bucle_linux.hpp"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "proxy/arranque_linux.hpp"
#include "proxy/conexion_linux.hpp"
#include "proxy/hilos.hpp"

namespace duvanta::relevo {
namespace {

// The loop (its thread and descriptors) ends after this long without proxies or connections.
constexpr int ESPERA_SIN_TUNELES_MS = 2000;
// A stop request is seen within this step; a failed accept is tried again after it.
constexpr auto PASO_ESPERA = std::chrono::milliseconds(40);
// Connections accepted in one go before the others get their turn.
constexpr int ACEPTADAS_POR_TURNO = 64;
// Name lookups running at once; the others wait in a queue.
constexpr size_t HILOS_BUSQUEDA = 8;
constexpr auto OCIO_BUSQUEDA = std::chrono::seconds(2);

// Tags in the low bits of an event's data (records are aligned to 8).
constexpr uint64_t LADO_REMOTO = 1;
constexpr uint64_t ES_SERVICIO = 2;

}  // namespace

Bucle::Bucle() : busquedas_(HILOS_BUSQUEDA, OCIO_BUSQUEDA) {}

bool Bucle::encargar(std::function<void()> tarea) {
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

void Bucle::servir(std::unique_ptr<Servicio> s) {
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

void Bucle::relevar(std::unique_ptr<Conexion> c) {
  if (!vigilar(*c, c->cliente.fd, 0) || !vigilar(*c, c->remoto.fd, LADO_REMOTO)) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c->cliente.fd, nullptr);
    return;
  }
  anotar(c.release());
}

bool Bucle::resuelto(Conexion* c, std::optional<Ipv4> ip) {
  return encargar([this, c, ip] {
    c->arranque->resuelto = ip;
    a_turno(c);
  });
}

bool Bucle::vigilar_remoto(Conexion& c) { return vigilar(c, c.remoto.fd, LADO_REMOTO); }

void Bucle::soltar_remoto(Conexion& c) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.remoto.fd, nullptr);
  close(c.remoto.fd);
  c.remoto = Extremo{};
}

void Bucle::poner_limite(Conexion& c, Instante hasta) {
  quitar_limite(c);
  c.limite = limites_.emplace(hasta, &c);
}

void Bucle::quitar_limite(Conexion& c) {
  if (!c.limite) return;
  limites_.erase(*c.limite);
  c.limite.reset();
}

void Bucle::cortar(const Trafico* datos) {
  const Instante ahora = std::chrono::steady_clock::now();
  for (Conexion* c = primera_; c; c = c->siguiente) {
    if (c->fase == Fase::tunel && c->datos.get() == datos) {
      c->subida.cortado = true;
      a_turno(c);
    } else if (c->fase == Fase::arranque && c->arranque->orden == Orden::conectar &&
               c->arranque->piezas.datos.get() == datos) {
      // A connect under way by the lost link would wait for its whole time: it runs out now.
      poner_limite(*c, ahora);
    }
  }
}

bool Bucle::relevar_turno(Conexion& c) {
  // Half-closed and quiet for too long: a peer gave up, or will never answer.
  if (c.vencida) return false;
  const uint64_t antes = c.subida.movidos + c.bajada.movidos;
  Paso arriba = c.subida.cortado ? Paso::espera : traspaso_.mover_y_anotar(c.subida, c.datos->enviados);
  Paso abajo = c.subida.cortado ? Paso::espera : traspaso_.mover_y_anotar(c.bajada, c.datos->recibidos);
  if (c.subida.cortado || c.bajada.cortado) {
    // A reset or a failed write on one side reaches the other as a reset, not as an end:
    // a download cut short must not look complete.
    const linger ya{1, 0};
    for (int fd : {c.cliente.fd, c.remoto.fd}) setsockopt(fd, SOL_SOCKET, SO_LINGER, &ya, sizeof ya);
    return false;
  }
  if (c.subida.hecho && c.bajada.hecho) return false;
  if (c.subida.hecho != c.bajada.hecho && (!c.limite || c.subida.movidos + c.bajada.movidos != antes))
    poner_limite(c, std::chrono::steady_clock::now() + c.medio_cerrado);
  if (arriba == Paso::turno || abajo == Paso::turno) a_turno(&c);
  return true;
}

// With the lock held.
bool Bucle::arrancar() {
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

void Bucle::cerrar() {
  if (epoll_ >= 0) close(epoll_);
  if (aviso_ >= 0) close(aviso_);
  epoll_ = aviso_ = -1;
}

bool Bucle::vigilar(Conexion& c, int fd, uint64_t lado) {
  epoll_event e{};
  e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  e.data.u64 = reinterpret_cast<uintptr_t>(&c) | lado;
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0;
}

void Bucle::a_turno(Conexion* c) {
  if (!c->en_turno) {
    c->en_turno = true;
    listos_.push_back(c);
  }
}

void Bucle::ejecutar_tareas() {
  uint64_t cuenta;
  (void)!read(aviso_, &cuenta, sizeof cuenta);
  std::vector<std::function<void()>> tareas;
  {
    std::lock_guard g(m_);
    tareas.swap(tareas_);
  }
  for (auto& t : tareas) t();
}

void Bucle::aceptar(Servicio& s, Instante ahora) {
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
    // Only the session's user is served: a connection from any other account, or one whose
    // owner cannot be told, is closed before its greeting, without a reply. So is one beyond
    // the handshakes the loop takes at once.
    if (en_arranque_ >= s.piezas.limites.en_arranque) {
      close(fd);
      continue;
    }
    auto dueno = dueno_.dueno_del_cliente(fd);
    if (!dueno || *dueno != geteuid()) {
      close(fd);
      continue;
    }
    s.piezas.conexiones->fetch_add(1);
    // Out of memory, the connection is closed and the proxy goes on.
    std::unique_ptr<Conexion> c;
    try {
      c.reset(new Conexion);
      c->cliente.fd = fd;
      empezar_arranque(*this, *c, s.piezas, ahora);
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
    // The greeting often came with the connection: read at once.
    c->cliente.leer = c->cliente.escribir = true;
    Conexion* nueva = c.release();
    anotar(nueva);
    a_turno(nueva);
  }
  s.reintentar = ahora;  // more may be waiting: after the others' turn
}

// Runs a connection's turn; false once it is over.
bool Bucle::avanzar(Conexion& c) {
  return c.fase == Fase::tunel ? relevar_turno(c) : avanzar_arranque(*this, c);
}

void Bucle::anotar(Conexion* c) {
  c->siguiente = primera_;
  if (primera_) primera_->anterior = c;
  primera_ = c;
}

void Bucle::terminar(Conexion* c) {
  quitar_limite(*c);
  traspaso_.olvidar(c->subida);
  traspaso_.olvidar(c->bajada);
  // Removed by hand: a child being spawned may hold the sockets open past their close.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c->cliente.fd, nullptr);
  if (c->remoto.fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, c->remoto.fd, nullptr);
  (c->anterior ? c->anterior->siguiente : primera_) = c->siguiente;
  if (c->siguiente) c->siguiente->anterior = c->anterior;
  delete c;
}

// Stops the proxies asked to; accepts where connections wait.
void Bucle::atender_servicios(Instante ahora) {
  for (size_t i = 0; i < servicios_.size();) {
    Servicio& s = *servicios_[i];
    if (s.piezas.parada->pedida()) {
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

void Bucle::vencer(Instante ahora) {
  while (!limites_.empty() && limites_.begin()->first <= ahora) {
    Conexion* c = limites_.begin()->second;
    quitar_limite(*c);
    c->vencida = true;
    a_turno(c);
  }
}

int Bucle::espera(Instante ahora) const {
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
  if (auto barrido = traspaso_.proximo_barrido()) hasta(*barrido);
  if (ms < 0 && !primera_) ms = ESPERA_SIN_TUNELES_MS;
  return static_cast<int>(ms);
}

void Bucle::correr() {
  traspaso_.abrir();
  std::vector<epoll_event> eventos(256);
  std::vector<Conexion*> turno;
  while (true) {
    int n = epoll_wait(epoll_, eventos.data(), static_cast<int>(eventos.size()),
                       espera(std::chrono::steady_clock::now()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && !primera_ && servicios_.empty() && listos_.empty()) {
      std::lock_guard g(m_);
      if (tareas_.empty()) {
        cerrar();
        vivo_ = false;
        traspaso_.cerrar();
        dueno_.cerrar();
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
    traspaso_.barrer(ahora);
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

// The loop's thread opens the outgoing sockets, and a socket belongs to the namespace of the
// thread that creates it: one loop per namespace. Loops are never destroyed: their threads
// may outlive main.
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

}  // namespace duvanta::relevo
