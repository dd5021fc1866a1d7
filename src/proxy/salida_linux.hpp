#pragma once
#include <cstdint>
#include <chrono>
#include <expected>

#include "proxy/ipv4.hpp"
#include "proxy/salida.hpp"

namespace duvanta {

// Starts a non-blocking connect from a socket bound to `origen` and to link `indice`. The
// socket (non-blocking, owned by the caller) is connected unless `en_curso` is set; then
// it becomes writable when the connect ends, with an error when it failed.
std::expected<int, FalloConexion> empezar_conexion(Ipv4 origen, unsigned indice, Ipv4 destino, uint16_t puerto,
                                                   bool& en_curso);

// Time the connect of an outgoing connection may take.
inline constexpr auto TIEMPO_CONEXION = std::chrono::seconds(12);

}  // namespace duvanta
