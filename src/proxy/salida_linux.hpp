#pragma once
#include <cstdint>
#include <expected>

#include "proxy/ipv4.hpp"
#include "proxy/salida.hpp"

namespace duvanta {

// Starts a non-blocking connect from a socket bound to `origen` and to link `indice` (0, no
// link: a bind failure). The socket (non-blocking, owned by the caller) is connected unless
// `en_curso` is set; then it becomes writable when the connect ends, with an error when it
// failed.
std::expected<int, ErrorSalida> empezar_conexion(Ipv4 origen, unsigned indice, Ipv4 destino, uint16_t puerto,
                                                 bool& en_curso);

}  // namespace duvanta
