#pragma once
// The system's table of IPv4 TCP connections with their owning processes, as Windows'
// GetExtendedTcpTable writes it (TCP_TABLE_OWNER_PID_*): a 32-bit count, then per row six
// 32-bit words in the machine's order: state, local address, local port, remote address,
// remote port, owning process id. Addresses and ports (low 16 bits) in network order.
#include <cstdint>
#include <optional>
#include <span>

#include "proxy/extremos_tcp.hpp"

namespace duvanta {

// The process owning the socket with exactly these ends; nothing when the table lacks it,
// names it more than once, or is cut short.
std::optional<uint32_t> proceso_de_conexion(std::span<const uint8_t> tabla, const ExtremosTcp& socket);

// What the table read by process `yo` says of an accepted loopback connection whose client's
// socket has the ends `cliente`: serve it, refuse it, or check the user of process `pid`.
// A system that names no owner (process 0 for every row, as wine does) is told by our own
// socket of the connection, which always belongs to `yo`: there the rule cannot be applied
// and the connection is served.
struct Veredicto {
  enum Que { servir, negar, comprobar } que = negar;
  uint32_t pid = 0;
  bool operator==(const Veredicto&) const = default;
};
Veredicto juzgar_tabla(std::span<const uint8_t> tabla, const ExtremosTcp& cliente, uint32_t yo);

}  // namespace duvanta
