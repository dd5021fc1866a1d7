#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tarjetas/kernel_linux.hpp"

namespace duvanta {

// While the browser's adapter is on, everything whose source is one of its IPv4 addresses
// leaves by that adapter, whatever sent it. The proxy's sockets are bound to the link, but the
// kernel's own resets and ICMP errors have no socket and would follow the main table out of
// the main adapter. A rule per address sends them to a table of ours holding the adapter's
// routes; the table ends in an unreachable route, so a lookup there never falls through to
// the main table while the adapter has no route of its own (a link going down takes its
// routes with it).
inline constexpr uint32_t TABLA_ORIGEN = 9000;
inline constexpr uint32_t PRIORIDAD_ORIGEN = 9000;
// The protocol number the rules and routes of ours carry ("proto 77"), so that only they are
// ever removed: whatever else is in the table (another program's, the administrator's, also of
// the same shape) stays. Unused by iproute2's rt_protos and the kernel's RTPROT_* list.
inline constexpr uint8_t PROTOCOLO_ORIGEN = 77;

using OrdenIp = std::vector<std::string>;

// The network of an IPv4 address with the given prefix length ("10.2.0.0" for 10.2.0.2/24);
// empty for a prefix of 0 or above 32, or a text that is no address.
std::string red_de(const std::string& ip, uint8_t largo);

// While a session runs the browser's adapter carries the browser only: its default route
// lives in the source table alone, never in the main one, so the rest of the computer cannot
// fall over to it when the main link goes. Its gateway is that of the main table's default
// route while one is there (a DHCP client or network service just set it), else that of the
// source table's; empty without either.
std::string puerta_de_enlace(const HechosKernel& hechos, int indice);

// Whether the source rule of `origen`, an address the adapter had, stays: while the session
// runs with the adapter holding addresses (`en_uso`) and no link has `origen` (`todas`). When
// a lease gives the address back, the kernel's answers to late packets of its old connections
// find the rule at once, before the new rules could be set.
bool sigue_regla_pasada(const std::string& origen, bool en_uso, const std::vector<DireccionKernel>& todas);

// The ip(8) argument lists that take the rules and the tables from what `hechos` shows to
// what the adapter `tarjeta` needs: when `activa` and the link is up with addresses, one rule
// per address and the adapter's routes in the source table, and no default route of it in
// the main table (the rule of an address it had stays, sigue_regla_pasada); otherwise none of
// ours. Only rules and routes of PROTOCOLO_ORIGEN are ours: ours are put before any other of
// the same key, never in its place, and only ours are removed. What is added comes before
// what is removed, so no packet finds the rules half-made. Nothing when all is as it should
// be.
std::vector<OrdenIp> ordenes_origen(const HechosKernel& hechos, const std::string& tarjeta, bool activa);

}  // namespace duvanta
