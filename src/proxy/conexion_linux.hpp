#pragma once
// One connection on the loop: both sockets, both directions, and while it is being set up
// its handshake.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>

#include "proxy/arranque_linux.hpp"
#include "proxy/traspaso_linux.hpp"

namespace duvanta::relevo {

struct Conexion {
  Extremo cliente, remoto;
  Sentido subida{&cliente, &remoto};
  Sentido bajada{&remoto, &cliente};
  std::shared_ptr<std::atomic<uint64_t>> datos;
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

  ~Conexion() {
    if (cliente.fd >= 0) close(cliente.fd);
    if (remoto.fd >= 0) close(remoto.fd);
  }
};

}  // namespace duvanta::relevo
