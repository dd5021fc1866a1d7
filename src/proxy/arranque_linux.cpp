#include "proxy/arranque_linux.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expected>
#include <string>

#include "lib/utf8.hpp"
#include "proxy/bucle_linux.hpp"
#include "proxy/conexion_linux.hpp"
#include "proxy/hilos.hpp"
#include "proxy/salida_linux.hpp"
#include "proxy/socks5.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta::relevo {
namespace {

// Every read of a handshake waits at most this long.
constexpr auto ESPERA_SALUDO = std::chrono::seconds(30);

// Writes a whole handshake reply at once (a fresh socket always has room for it).
bool responder(int fd, std::span<const uint8_t> bytes) {
  while (true) {
    ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    return w == static_cast<ssize_t>(bytes.size());
  }
}

bool responder(int fd, CodigoSocks codigo) { return responder(fd, respuesta_socks(codigo)); }

// One connect attempt through link `indice`; the connection then waits for its end.
std::expected<void, FalloConexion> intentar(Bucle& b, Conexion& c, unsigned indice) {
  Arranque& a = *c.arranque;
  bool en_curso = false;
  auto r = empezar_conexion(*a.ruta.ip, indice, a.destino, a.puerto, en_curso);
  if (!r) return std::unexpected(r.error());
  c.remoto = Extremo{};
  c.remoto.fd = *r;
  if (!b.vigilar_remoto(c)) {
    close(c.remoto.fd);
    c.remoto.fd = -1;
    return std::unexpected(FalloConexion::ligado);
  }
  c.fase = Fase::conectando;
  b.poner_limite(c, std::chrono::steady_clock::now() + TIEMPO_CONEXION);
  return {};
}

// After a failed attempt (or none, without a known link): the link may be gone, as some
// systems let a socket bind to a link that no longer exists and fail only at connect. It
// is looked up again, once per connection, and the connect tried again if it moved.
bool reintentar(Bucle& b, Conexion& c, FalloConexion fallo) {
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
      auto r = intentar(b, c, indice);
      if (r) return true;
      fallo = r.error();
    }
  }
  if (fallo == FalloConexion::conexion) responder(c.cliente.fd, CodigoSocks::rechazada);
  return false;
}

bool con_destino(Bucle& b, Conexion& c, std::optional<Ipv4> destino) {
  Arranque& a = *c.arranque;
  if (!a.ruta.ip || !destino) {
    responder(c.cliente.fd, CodigoSocks::inalcanzable);
    return false;
  }
  a.destino = *destino;
  // With the route's link; without one known, it is looked up first.
  if (a.ruta.enlace == 0) return reintentar(b, c, FalloConexion::ligado);
  auto r = intentar(b, c, a.ruta.enlace);
  return r ? true : reintentar(b, c, r.error());
}

// Looks the name up on a thread of its own; the connection waits in the loop meanwhile.
bool buscar(Bucle& b, Conexion& c, std::string nombre) {
  c.fase = Fase::nombre;
  Conexion* p = &c;
  Bucle* bucle = &b;
  return lanzar_hilo([bucle, p, nombre = std::move(nombre), ruta = c.arranque->ruta, cache = c.arranque->piezas.cache] {
    auto ip = resolver_nombre(nombre, ruta, *cache);
    // Without the loop (it cannot end while this connection waits) nothing is left to do.
    (void)bucle->resuelto(p, ip);
  });
}

bool pedir(Bucle& b, Conexion& c, const Peticion& peticion) {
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
    if (!destino && a.ruta.ip) return buscar(b, c, std::move(texto));
  }
  return con_destino(b, c, destino);
}

// Reads and answers the handshake as far as the bytes in allow. False: close the connection.
bool saludar(Bucle& b, Conexion& c) {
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
        b.quitar_limite(c);
        return pedir(b, c, l.peticion);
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
    b.poner_limite(c, std::chrono::steady_clock::now() + ESPERA_SALUDO);
  }
}

// The outgoing connect ended (or ran out of time).
bool conectado(Bucle& b, Conexion& c) {
  if (!c.vencida && !c.remoto.roto && !c.remoto.escribir) return true;
  b.quitar_limite(c);
  if (c.vencida || c.remoto.roto) {
    c.vencida = false;
    b.soltar_remoto(c);
    return reintentar(b, c, FalloConexion::conexion);
  }
  auto local = direccion_local(c.remoto.fd);
  if (!local || !responder(c.cliente.fd, respuesta_socks(CodigoSocks::exito, local->first, local->second)))
    return false;
  // Bytes the client sent right behind its request belong to the tunnel.
  Arranque& a = *c.arranque;
  if (a.largo > 0) guardar_pendiente(c.subida, a.datos, a.largo);
  c.arranque.reset();
  c.fase = Fase::tunel;
  return b.relevar_turno(c);
}

}  // namespace

void empezar_arranque(Bucle& b, Conexion& c, const PiezasProxy& piezas, Instante ahora) {
  c.arranque.reset(new Arranque);
  c.datos = piezas.datos;
  c.fase = Fase::saludo;
  c.arranque->piezas = piezas;
  c.arranque->ruta = piezas.ruta->copia();
  b.poner_limite(c, ahora + ESPERA_SALUDO);
}

bool avanzar_arranque(Bucle& b, Conexion& c) {
  switch (c.fase) {
    case Fase::saludo:
    case Fase::peticion:
      return !c.vencida && saludar(b, c);
    case Fase::nombre:
      if (!c.arranque->resuelto) return true;
      c.fase = Fase::peticion;
      return con_destino(b, c, *c.arranque->resuelto);
    case Fase::conectando:
      return conectado(b, c);
    case Fase::tunel:
      return b.relevar_turno(c);
  }
  return false;
}

}  // namespace duvanta::relevo
