/*
 * Looks up the process that owns a connection's client socket in a raw table and turns it into a
 * verdict. The table is searched again, with the ends swapped, only when that owner reads 0.
 */
#include "proxy/tabla_tcp.hpp"

#include <cstring>

namespace duvanta {
namespace {

uint32_t palabra(std::span<const uint8_t> b, size_t i) {
  uint32_t v;
  std::memcpy(&v, b.data() + i * 4, 4);
  return v;
}

bool mismo_extremo(std::span<const uint8_t> fila, size_t direccion, const Ipv4& ip, uint16_t puerto) {
  const uint8_t* p = fila.data() + direccion * 4;
  // The port's word holds it in network order in its first two bytes.
  const uint8_t* q = fila.data() + (direccion + 1) * 4;
  return std::memcmp(p, ip.data(), 4) == 0 && q[0] == uint8_t(puerto >> 8) && q[1] == uint8_t(puerto);
}

}  // namespace

std::optional<uint32_t> proceso_de_conexion(std::span<const uint8_t> tabla, const ExtremosTcp& s) {
  constexpr size_t FILA = 6 * 4;
  if (tabla.size() < 4) return std::nullopt;
  uint32_t filas = palabra(tabla, 0);
  // Dividing the room left avoids overflow from a huge count: 52 bytes hold (52 - 4) / 24 = 2
  // rows, so a count of 3 is refused.
  if (filas > (tabla.size() - 4) / FILA) return std::nullopt;
  std::optional<uint32_t> hallado;
  for (uint32_t i = 0; i < filas; ++i) {
    auto fila = tabla.subspan(4 + i * FILA, FILA);
    if (!mismo_extremo(fila, 1, s.local, s.puerto_local) || !mismo_extremo(fila, 3, s.remoto, s.puerto_remoto)) continue;
    if (hallado) return std::nullopt;
    hallado = palabra(fila, 5);
  }
  return hallado;
}

Veredicto juzgar_tabla(std::span<const uint8_t> tabla, const ExtremosTcp& cliente, uint32_t yo) {
  auto suyo = proceso_de_conexion(tabla, cliente);
  if (!suyo) return {};
  if (*suyo == yo) return {Veredicto::servir};
  if (*suyo != 0) return {Veredicto::comprobar, *suyo};
  ExtremosTcp nuestro{cliente.remoto, cliente.puerto_remoto, cliente.local, cliente.puerto_local};
  // An absent or repeated row gives an empty optional, which is not equal to 0, so only a row that
  // really names process 0 serves; otherwise the default `negar` stands.
  if (proceso_de_conexion(tabla, nuestro) == 0u) return {Veredicto::servir};
  return {};
}

}  // namespace duvanta
