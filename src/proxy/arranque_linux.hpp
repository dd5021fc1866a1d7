#pragma once
// A connection on the loop from its accept until its tunnel is established: drives the
// handshake's machine (apreton) with the loop's events, its name lookup and its outgoing
// connect through the route's link.
#include <cstddef>
#include <optional>

#include "proxy/apreton.hpp"
#include "proxy/conexion_linux.hpp"
#include "proxy/ipv4.hpp"
#include "proxy/ruta_proxy.hpp"
#include "proxy/salida.hpp"

namespace duvanta::relevo {

class Bucle;

// What a connection holds until its tunnel is established.
struct Arranque {
  ApretonSocks maquina;
  Orden orden = Orden::leer;  // what the machine waits for
  PiezasProxy piezas;
  RutaProxy ruta;  // as it was when the connection was accepted
  std::optional<std::optional<Ipv4>> resuelto;  // the name lookup's answer, once it is in
  size_t* en_arranque = nullptr;  // the loop's count of handshakes, while this one is counted

  Arranque(const PiezasProxy& p, RutaProxy r) : maquina(r.ip, r.enlace), piezas(p), ruta(std::move(r)) {}
  Arranque(const Arranque&) = delete;
  Arranque& operator=(const Arranque&) = delete;
  ~Arranque() {
    if (en_arranque) --*en_arranque;
  }
};

// Sets up a connection just accepted for `piezas`'s proxy: waiting for its greeting.
void empezar_arranque(Bucle& b, Conexion& c, const PiezasProxy& piezas, Instante ahora);

// Runs the turn of a connection whose tunnel is not yet established, as far as the events
// seen allow; once established, the tunnel's first turn. False: close the connection.
bool avanzar_arranque(Bucle& b, Conexion& c);

}  // namespace duvanta::relevo
