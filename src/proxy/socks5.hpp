#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "proxy/ipv4.hpp"

namespace duvanta {

// Where a codec stands over the bytes received so far.
enum class Avance {
  falta,  // needs more bytes
  hecho,  // a whole message; `usados` bytes belong to it
  error,  // not our protocol: close without answering
};

// The greeting: VER, NMETHODS, then NMETHODS method bytes (not examined).
struct LecturaSaludo {
  Avance avance = Avance::falta;
  size_t usados = 0;
};
LecturaSaludo leer_saludo(std::span<const uint8_t> bytes);

// Destination of a request: an IPv4 address, a host name (raw bytes as sent) or nothing
// usable (IPv6 or an unknown address type).
using Destino = std::variant<std::monostate, Ipv4, std::string>;

inline constexpr uint8_t COMANDO_CONNECT = 1;

struct Peticion {
  uint8_t comando = 0;
  Destino destino;
  uint16_t puerto = 0;
};

// The request: VER, CMD, RSV, ATYP, address, port. VER and RSV are not checked. A command
// other than CONNECT is complete after its first four bytes. Never an error.
struct LecturaPeticion {
  Avance avance = Avance::falta;
  size_t usados = 0;
  Peticion peticion;
};
LecturaPeticion leer_peticion(std::span<const uint8_t> bytes);

// Reply codes the proxy writes.
enum class CodigoSocks : uint8_t {
  exito = 0x00,
  inalcanzable = 0x04,
  rechazada = 0x05,
  comando_no_soportado = 0x07,
};

inline constexpr std::array<uint8_t, 2> RESPUESTA_METODO = {0x05, 0x00};

// A reply of ten bytes: 05 code 00 01, address, port (network order).
std::array<uint8_t, 10> respuesta_socks(CodigoSocks codigo, Ipv4 ip = {}, uint16_t puerto = 0);

}  // namespace duvanta
