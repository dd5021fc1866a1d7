#pragma once
#include <vector>

#include "lib/sistema.hpp"
#include "lib/tarjeta.hpp"

namespace duvanta {

// Highest metric that still means "has a default gateway".
inline constexpr int32_t METRICA_CON_PUERTA = 9998;

// Stable sort by metric; the first adapter, when it has a gateway, is the system's principal.
std::vector<Tarjeta> ordenar_tarjetas(std::vector<Tarjeta> tarjetas);

// The system's physical adapters, sorted, the principal marked. Never fails; blocks for one
// system query, so it runs on worker threads only.
std::vector<Tarjeta> inventario_tarjetas(Sistema& sistema);

}  // namespace duvanta
