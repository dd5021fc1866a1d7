/*
 * Orders adapters by ascending metric and recomputes the principal mark, discarding any that came
 * in; with an empty list or no gateway metric, none is marked.
 */
#include "tarjetas/inventario.hpp"

#include <algorithm>

namespace duvanta {

std::vector<Tarjeta> ordenar_tarjetas(std::vector<Tarjeta> tarjetas) {
  std::ranges::stable_sort(tarjetas, {}, &Tarjeta::metrica);
  for (auto& t : tarjetas) t.principal = false;
  if (!tarjetas.empty() && tarjetas.front().metrica <= METRICA_CON_PUERTA)
    tarjetas.front().principal = true;
  return tarjetas;
}

std::vector<Tarjeta> inventario_tarjetas(Sistema& sistema) {
  return ordenar_tarjetas(sistema.leer_tarjetas());
}

}  // namespace duvanta
