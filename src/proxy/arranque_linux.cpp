#include "proxy/arranque_linux.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "proxy/bucle_linux.hpp"
#include "proxy/conexion_linux.hpp"
#include "proxy/enlace_ruta.hpp"
#include "proxy/salida_linux.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta::relevo {
namespace {

// Writes a whole handshake reply at once (a fresh socket always has room for it).
bool responder(int fd, std::span<const uint8_t> bytes) {
  while (true) {
    ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    return w == static_cast<ssize_t>(bytes.size());
  }
}

// The deadline of what the machine waits for now, counted from now.
void fijar_plazo(Bucle& b, Conexion& c) {
  if (auto plazo = c.arranque->maquina.plazo())
    b.poner_limite(c, std::chrono::steady_clock::now() + *plazo);
  else
    b.quitar_limite(c);
}

// Looks the name up on the loop's pool of threads; the connection waits in the loop meanwhile.
bool buscar(Bucle& b, Conexion& c) {
  Arranque& a = *c.arranque;
  Conexion* p = &c;
  Bucle* bucle = &b;
  return b.buscar_fuera([bucle, p, nombre = a.maquina.nombre(), ruta = a.ruta, cache = a.piezas.cache,
                       compartida = a.piezas.ruta] {
    // A lookup by a link that went away is given up rather than left to its waits.
    auto ip = resolver_nombre(nombre, ruta, *cache, reloj_real(), [&] { return compartida->sigue_en(ruta.ip); });
    // Without the loop (it cannot end while this connection waits) nothing is left to do.
    (void)bucle->resuelto(p, ip);
  });
}

// Starts the outgoing connect the machine asks for. Nothing: it is under way.
std::optional<Accion> conectar(Bucle& b, Conexion& c) {
  ApretonSocks& m = c.arranque->maquina;
  // The route lost the address it had when this connection came: that link is gone.
  if (!c.arranque->piezas.ruta->sigue_en(c.arranque->ruta.ip)) return m.fallo_conexion(ErrorSalida::ligado);
  bool en_curso = false;
  auto r = empezar_conexion(*m.origen(), m.enlace(), m.destino(), m.puerto(), en_curso);
  if (!r) return m.fallo_conexion(r.error());
  c.remoto = Extremo{};
  c.remoto.fd = *r;
  if (!b.vigilar_remoto(c)) {
    close(c.remoto.fd);
    c.remoto.fd = -1;
    return m.fallo_conexion(ErrorSalida::ligado);
  }
  // Connected at once or not, the loop's event for the socket tells.
  fijar_plazo(b, c);
  return std::nullopt;
}

// Tells the machine how the outgoing connect ended, once it has.
std::optional<Accion> conexion_acabada(Bucle& b, Conexion& c) {
  ApretonSocks& m = c.arranque->maquina;
  if (!c.vencida && !c.remoto.roto && !c.remoto.escribir) return std::nullopt;
  b.quitar_limite(c);
  if (c.vencida) {
    c.vencida = false;
    b.soltar_remoto(c);
    return m.vencido();
  }
  if (c.remoto.roto) {
    int error = error_pendiente(c.remoto.fd);
    b.soltar_remoto(c);
    return m.fallo_conexion(error_salida(error));
  }
  auto local = direccion_local(c.remoto.fd);
  // Without it no reply can be made: closed without one.
  if (!local) return Accion{{}, Orden::cerrar};
  return m.conectado(local->first, local->second);
}

// Follows the machine's steps until one waits for an event. False: close the connection.
bool seguir(Bucle& b, Conexion& c, Accion accion) {
  while (true) {
    Arranque& a = *c.arranque;
    if (!accion.respuesta.empty() && !responder(c.cliente.fd, accion.respuesta)) return false;
    a.orden = accion.orden;
    switch (accion.orden) {
      case Orden::leer: {
        if (!c.cliente.leer) return true;
        std::span<uint8_t> hueco = a.maquina.hueco();
        ssize_t n = recv(c.cliente.fd, hueco.data(), hueco.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
          c.cliente.leer = false;
          return true;
        }
        if (n <= 0) return false;
        accion = a.maquina.recibidos(static_cast<size_t>(n));
        fijar_plazo(b, c);
        continue;
      }
      case Orden::resolver:
        b.quitar_limite(c);
        // A literal or a cached name needs no thread.
        if (auto ip = nombre_conocido(a.maquina.nombre(), *a.piezas.cache)) {
          accion = a.maquina.resuelto(ip);
          continue;
        }
        return buscar(b, c);
      case Orden::conectar: {
        auto siguiente = conectar(b, c);
        if (!siguiente) return true;
        accion = *siguiente;
        continue;
      }
      case Orden::buscar_enlace:
        accion = a.maquina.enlace_hallado(buscar_enlace_de_nuevo(*a.piezas.ruta, a.ruta));
        continue;
      case Orden::tunel: {
        b.quitar_limite(c);
        // Bytes the client sent right behind its request belong to the tunnel.
        auto pendientes = a.maquina.pendientes();
        if (!pendientes.empty()) guardar_pendiente(c.subida, pendientes.data(), pendientes.size());
        c.medio_cerrado = a.piezas.limites.medio_cerrado;
        c.arranque.reset();
        c.fase = Fase::tunel;
        return b.relevar_turno(c);
      }
      case Orden::cerrar:
        return false;
    }
  }
}

}  // namespace

void empezar_arranque(Bucle& b, Conexion& c, const PiezasProxy& piezas, Instante ahora) {
  c.arranque.reset(new Arranque(piezas, piezas.ruta->copia()));
  c.arranque->en_arranque = &b.en_arranque();
  ++b.en_arranque();
  c.datos = piezas.datos;
  c.fase = Fase::arranque;
  b.poner_limite(c, ahora + *c.arranque->maquina.plazo());
}

bool avanzar_arranque(Bucle& b, Conexion& c) {
  if (c.fase == Fase::tunel) return b.relevar_turno(c);
  Arranque& a = *c.arranque;
  switch (a.orden) {
    case Orden::leer:
      if (c.vencida) return seguir(b, c, a.maquina.vencido());
      return seguir(b, c, Accion{{}, Orden::leer});
    case Orden::resolver:
      if (!a.resuelto) return true;
      return seguir(b, c, a.maquina.resuelto(*a.resuelto));
    case Orden::conectar: {
      auto accion = conexion_acabada(b, c);
      return accion ? seguir(b, c, *accion) : true;
    }
    default:
      // The other orders are followed at once, never waited for.
      return false;
  }
}

}  // namespace duvanta::relevo
