#include "proxy/traspaso_linux.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace duvanta::relevo {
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

// Moves what it can in one direction. At the end of its source the direction ends and its
// destination is half-closed; at a read or write error it ends cut (the tunnel is reset).
Paso mover(Sentido& s, uint8_t* buffer, std::atomic<uint64_t>& datos) {
  uint64_t en_este_turno = 0;
  auto acabar = [&] {
    shutdown(s.a->fd, SHUT_WR);
    s.hecho = true;
    s.pendiente.reset();
  };
  auto cortar = [&] {
    s.hecho = s.cortado = true;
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
        cortar();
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
    // Into the pipe when there is one, else into the shared buffer.
    const bool por_tubo = s.tubo_lectura >= 0;
    ssize_t n = por_tubo ? splice(s.de->fd, nullptr, s.tubo_escritura, nullptr, s.capacidad,
                                  SPLICE_F_MOVE | SPLICE_F_NONBLOCK)
                         : recv(s.de->fd, buffer, BUFFER_COMUN, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      s.de->leer = false;
      return Paso::espera;
    }
    if (n < 0) {
      cortar();
      break;
    }
    if (n == 0) {
      s.origen_acabado = true;
      continue;
    }
    if (por_tubo) {
      s.en_tubo = static_cast<size_t>(n);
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
        cortar();
        return Paso::espera;
      }
      contar(static_cast<size_t>(w));
      escritos += static_cast<size_t>(w);
    }
    if (escritos < static_cast<size_t>(n)) guardar_pendiente(s, buffer + escritos, static_cast<size_t>(n) - escritos);
  }
  return Paso::espera;
}
}  // namespace

void Sentido::soltar_tubo() {
  if (tubo_lectura >= 0) close(tubo_lectura);
  if (tubo_escritura >= 0) close(tubo_escritura);
  tubo_lectura = tubo_escritura = -1;
  en_tubo = 0;
}

void guardar_pendiente(Sentido& s, const uint8_t* datos, size_t n) {
  s.pendiente.reset(new uint8_t[n]);
  std::memcpy(s.pendiente.get(), datos, n);
  s.inicio = 0;
  s.fin = n;
}

void Traspaso::abrir() { buffer_.reset(new uint8_t[BUFFER_COMUN]); }

void Traspaso::cerrar() { buffer_.reset(); }

Paso Traspaso::mover_y_anotar(Sentido& s, std::atomic<uint64_t>& datos) {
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

void Traspaso::olvidar(Sentido& s) {
  if (!s.con_tubo_en_lista) return;
  std::erase(con_tubo_, &s);
  s.con_tubo_en_lista = false;
}

void Traspaso::barrer(Instante ahora) {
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

std::optional<Traspaso::Instante> Traspaso::proximo_barrido() const {
  if (con_tubo_.empty()) return std::nullopt;
  return proximo_barrido_;
}

}  // namespace duvanta::relevo
