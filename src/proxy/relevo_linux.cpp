// Established tunnels are relayed by one event loop for the whole process: an idle tunnel
// costs its two sockets and a small record, no thread, stack, buffer or pipe. Each
// direction copies through a shared buffer until it has moved enough for splice to pay;
// then it gets a pipe of its own.
#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "proxy/hilos.hpp"
#include "proxy/salida.hpp"

namespace duvanta {
namespace {

constexpr size_t BUFFER_COMUN = 65536;
constexpr uint64_t MOVIDOS_PARA_TUBERIA = 128 * 1024;
constexpr uint64_t MOVIDOS_PARA_CRECER = 4 << 20;
constexpr int TUBERIA_GRANDE = 262144;
// Bytes one direction moves before the other tunnels get their turn.
constexpr uint64_t TURNO = 4 << 20;
// The loop (its thread and descriptors) ends after this long without tunnels.
constexpr int ESPERA_SIN_TUNELES_MS = 2000;

// One socket of a tunnel and what the last events said it is ready for.
struct Extremo {
  int fd = -1;
  bool leer = false;
  bool escribir = false;
  bool fin = false;  // end of stream or error seen: read until the system says so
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
  bool origen_acabado = false;
  bool hecho = false;

  Sentido(Extremo* d, Extremo* a_) : de(d), a(a_) {}
  ~Sentido() {
    if (tubo_lectura >= 0) close(tubo_lectura);
    if (tubo_escritura >= 0) close(tubo_escritura);
  }
};

struct Tunel {
  Extremo cliente, remoto;
  Sentido subida{&cliente, &remoto};
  Sentido bajada{&remoto, &cliente};
  std::shared_ptr<std::atomic<uint64_t>> datos;
  bool en_turno = false;

  ~Tunel() {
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
        long c = fcntl(tubo[1], F_GETPIPE_SZ);
        s.capacidad = c > 0 ? static_cast<size_t>(c) : BUFFER_COMUN;
      } else {
        s.movidos = 0;  // out of descriptors or pipe quota: copy on, try again later
      }
    }
    if (s.tubo_lectura >= 0) {
      // The user's pipe quota is shared by every tunnel: only busy directions take more.
      if (s.capacidad < static_cast<size_t>(TUBERIA_GRANDE) && s.movidos >= MOVIDOS_PARA_CRECER) {
        long c = fcntl(s.tubo_escritura, F_SETPIPE_SZ, TUBERIA_GRANDE);
        s.capacidad = c > 0 ? static_cast<size_t>(c) : TUBERIA_GRANDE;
      }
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

// The process's relay loop: started by the first tunnel, ended after a while without any.
class Bucle {
 public:
  bool entregar(std::unique_ptr<Tunel> tunel) {
    std::unique_lock g(m_);
    if (!vivo_ && !arrancar()) return false;
    entrantes_.push_back(tunel.release());
    bool despertar = entrantes_.size() == 1;
    g.unlock();
    if (despertar) {
      uint64_t uno = 1;
      (void)!write(aviso_, &uno, sizeof uno);
    }
    return true;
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

  void recibir_entrantes() {
    uint64_t cuenta;
    (void)!read(aviso_, &cuenta, sizeof cuenta);
    std::vector<Tunel*> nuevos;
    {
      std::lock_guard g(m_);
      nuevos.swap(entrantes_);
    }
    for (Tunel* t : nuevos) {
      epoll_event e{};
      e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
      e.data.u64 = reinterpret_cast<uintptr_t>(t);
      bool uno = epoll_ctl(epoll_, EPOLL_CTL_ADD, t->cliente.fd, &e) == 0;
      e.data.u64 = reinterpret_cast<uintptr_t>(t) | 1;
      bool otro = uno && epoll_ctl(epoll_, EPOLL_CTL_ADD, t->remoto.fd, &e) == 0;
      if (!otro) {
        if (uno) epoll_ctl(epoll_, EPOLL_CTL_DEL, t->cliente.fd, nullptr);
        delete t;
        continue;
      }
      ++tuneles_;
    }
  }

  // Runs a tunnel's turn; false once both directions have ended.
  bool avanzar(Tunel& t) {
    Paso arriba = mover(t.subida, buffer_.get(), *t.datos);
    Paso abajo = mover(t.bajada, buffer_.get(), *t.datos);
    if (t.subida.hecho && t.bajada.hecho) return false;
    if (arriba == Paso::turno || abajo == Paso::turno) {
      t.en_turno = true;
      listos_.push_back(&t);
    }
    return true;
  }

  void terminar(Tunel* t) {
    // Removed by hand: a child being spawned may hold the sockets open past their close.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, t->cliente.fd, nullptr);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, t->remoto.fd, nullptr);
    delete t;
    --tuneles_;
  }

  void correr() {
    buffer_.reset(new uint8_t[BUFFER_COMUN]);
    std::vector<epoll_event> eventos(256);
    std::vector<Tunel*> turno;
    while (true) {
      int espera = !listos_.empty() ? 0 : tuneles_ == 0 ? ESPERA_SIN_TUNELES_MS : -1;
      int n = epoll_wait(epoll_, eventos.data(), static_cast<int>(eventos.size()), espera);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && tuneles_ == 0 && listos_.empty()) {
        std::lock_guard g(m_);
        if (entrantes_.empty()) {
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
          recibir_entrantes();
          continue;
        }
        auto* t = reinterpret_cast<Tunel*>(dato & ~uint64_t{1});
        Extremo& e = (dato & 1) ? t->remoto : t->cliente;
        uint32_t ev = eventos[i].events;
        if (ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) e.fin = true;
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) e.leer = true;
        if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) e.escribir = true;
        if (!t->en_turno) {
          t->en_turno = true;
          listos_.push_back(t);
        }
      }
      turno.swap(listos_);
      for (Tunel* t : turno) {
        t->en_turno = false;
        if (!avanzar(*t)) terminar(t);
      }
      turno.clear();
    }
  }

  std::mutex m_;
  bool vivo_ = false;
  int epoll_ = -1;
  int aviso_ = -1;
  std::vector<Tunel*> entrantes_;
  // Owned by the loop's thread.
  std::vector<Tunel*> listos_;
  size_t tuneles_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// Never destroyed: the loop's thread may outlive main.
Bucle& bucle() {
  static Bucle* b = new Bucle;
  return *b;
}

bool no_bloqueante(int fd) { return fcntl(fd, F_SETFL, O_RDWR | O_NONBLOCK) == 0; }

}  // namespace

bool relevar_tunel(int cliente, int remoto, std::vector<uint8_t> adelantados,
                   std::shared_ptr<std::atomic<uint64_t>> datos) {
  std::unique_ptr<Tunel> t(new (std::nothrow) Tunel);
  if (!t) {
    close(cliente);
    close(remoto);
    return false;
  }
  t->cliente.fd = cliente;
  t->remoto.fd = remoto;
  t->datos = std::move(datos);
  if (!adelantados.empty()) guardar_pendiente(t->subida, adelantados.data(), adelantados.size());
  if (!no_bloqueante(cliente) || !no_bloqueante(remoto)) return false;
  return bucle().entregar(std::move(t));
}

}  // namespace duvanta
