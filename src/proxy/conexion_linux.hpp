#pragma once
// One connection on the loop: both sockets, both directions, and while it is being set up
// its handshake.
#include <atomic>
#include <cstdint>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "proxy/limites_proxy.hpp"
#include "proxy/trafico.hpp"
#include "proxy/traspaso_linux.hpp"

namespace duvanta::relevo {

struct Arranque;
struct Conexion;
using Instante = std::chrono::steady_clock::time_point;
// The loop's deadlines of handshakes and connects.
using Limites = std::multimap<Instante, Conexion*>;

enum class Fase { arranque, tunel };

struct Conexion {
  Extremo cliente, remoto;
  Sentido subida{&cliente, &remoto};
  Sentido bajada{&remoto, &cliente};
  std::shared_ptr<Trafico> datos;
  std::unique_ptr<Arranque> arranque;
  Fase fase = Fase::tunel;
  bool en_turno = false;
  bool vencida = false;  // its handshake, connect or half-closed quiet ran out of time
  std::optional<Limites::iterator> limite;
  // Once a tunnel: how long it may stay half-closed without a byte moved.
  std::chrono::milliseconds medio_cerrado = LimitesProxy{}.medio_cerrado;
  // Neighbours on the loop's list of the connections it owns.
  Conexion* anterior = nullptr;
  Conexion* siguiente = nullptr;

  Conexion();
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;
  ~Conexion();
};

}  // namespace duvanta::relevo
