#pragma once
// A connection from its accept until its tunnel is established: the SOCKS5 greeting and
// request, the name lookup, the outgoing connect through the route's link, the replies and
// the time-outs of each step.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>

#include "proxy/ipv4.hpp"
#include "proxy/proxy_local.hpp"
#include "proxy/salida.hpp"

namespace duvanta::relevo {

class Bucle;
struct Conexion;
using Instante = std::chrono::steady_clock::time_point;
// The loop's deadlines of handshakes and connects.
using Limites = std::multimap<Instante, Conexion*>;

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

// Sets up a connection just accepted for `piezas`'s proxy: waiting for its greeting.
void empezar_arranque(Bucle& b, Conexion& c, const PiezasProxy& piezas, Instante ahora);

// Runs the turn of a connection whose tunnel is not yet established, as far as the events
// seen allow; once established, the tunnel's first turn. False: close the connection.
bool avanzar_arranque(Bucle& b, Conexion& c);

}  // namespace duvanta::relevo
