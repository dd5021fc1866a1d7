#pragma once
#include <string>
#include <vector>

#include "lib/tarjeta.hpp"
#include "tarjetas/conexion_nm.hpp"
#include "tarjetas/kernel_linux.hpp"

namespace duvanta {

// What the kernel shows wrong of what an adapter's role needs, each a short Spanish clause
// ("falta la regla de origen de 10.2.0.2"); empty when all is in place. The main adapter:
// every default route of its link at METRICA_PRINCIPAL. The browser's: its link up with an
// IPv4 address and a gateway, no default route in the main table (origen_linux.hpp), a
// source rule per address and, in the source table, each address's network, the default
// route via its gateway and the last unreachable route. Any other adapter needs nothing.
// Rules and routes count by what they do, whoever made them: NetworkManager's carry its own
// protocol, and one of the same shape routes the packets as ours would (ours are put before
// it, origen_linux.hpp).
std::vector<std::string> faltas_de_papel(const HechosKernel& hechos, const std::string& tarjeta, PapelNm papel);

// Only what the program sets itself (metrics, rules, the source table), not the link,
// address and gateway the network gives.
std::vector<std::string> faltas_de_ajustes(const HechosKernel& hechos, const std::string& tarjeta, PapelNm papel);

// Both roles of a session, read from the kernel now.
RevisionSalida revisar_salida_linux(const std::string& principal, const std::string& tarjeta);

}  // namespace duvanta
