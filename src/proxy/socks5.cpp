/*
 * Decodes a SOCKS5 client's greeting and request and builds the ten-byte reply. The readers keep
 * no state: while bytes are short they return `falta`, and the caller must pass the message again
 * from its first byte with more behind it.
 */
#include "proxy/socks5.hpp"

namespace duvanta {

LecturaSaludo leer_saludo(std::span<const uint8_t> b) {
  if (b.empty()) return {};
  if (b[0] != 0x05) return {Avance::error, 0};
  if (b.size() < 2) return {};
  size_t total = 2 + size_t{b[1]};
  if (b.size() < total) return {};
  return {Avance::hecho, total};
}

LecturaPeticion leer_peticion(std::span<const uint8_t> b) {
  LecturaPeticion r;
  if (b.size() < 4) return r;
  r.peticion.comando = b[1];
  if (b[1] != COMANDO_CONNECT) {
    r.avance = Avance::hecho;
    r.usados = 4;
    return r;
  }
  size_t pos = 4;
  switch (b[3]) {
    case 0x01:
      if (b.size() < pos + 4) return r;
      r.peticion.destino = Ipv4{b[pos], b[pos + 1], b[pos + 2], b[pos + 3]};
      pos += 4;
      break;
    case 0x03: {
      if (b.size() < pos + 1) return r;
      size_t largo = b[pos];
      if (b.size() < pos + 1 + largo) return r;
      r.peticion.destino = std::string(reinterpret_cast<const char*>(b.data() + pos + 1), largo);
      pos += 1 + largo;
      break;
    }
    // The sixteen address bytes are skipped, leaving `destino` empty, yet the port is still read
    // so that `usados` covers the whole message: 4 + 16 + 2 = 22.
    case 0x04:
      if (b.size() < pos + 16) return r;
      pos += 16;
      break;
    default:
      break;
  }
  // `destino` may already be filled here while `avance` is still `falta`.
  if (b.size() < pos + 2) return r;
  r.peticion.puerto = static_cast<uint16_t>((b[pos] << 8) | b[pos + 1]);
  r.avance = Avance::hecho;
  r.usados = pos + 2;
  return r;
}

std::array<uint8_t, 10> respuesta_socks(CodigoSocks codigo, Ipv4 ip, uint16_t puerto) {
  return {0x05, static_cast<uint8_t>(codigo), 0x00, 0x01, ip[0], ip[1], ip[2], ip[3],
          static_cast<uint8_t>(puerto >> 8), static_cast<uint8_t>(puerto & 0xff)};
}

}  // namespace duvanta
