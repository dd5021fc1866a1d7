/*
 * Fills a set-once cache of browser icons on first demand; threads that race on an empty cache may
 * each extract, but all get the one map that won.
 */
#include "navegadores/iconos.hpp"

#include <memory>

namespace duvanta {

const MapaIconos& CacheIconos::fijar(MapaIconos mapa) {
  auto nuevo = std::make_unique<const MapaIconos>(std::move(mapa));
  const MapaIconos* actual = nullptr;
  if (mapa_.compare_exchange_strong(actual, nuevo.get(), std::memory_order_acq_rel))
    return *nuevo.release();
  // The failed exchange loaded the winner's pointer into `actual`, and `nuevo` frees the losing
  // map.
  return *actual;
}

MapaIconos extraer_iconos(Sistema& sistema) {
  const auto navegadores = sistema.buscar_navegadores();
  if (navegadores.empty()) return {};
  return sistema.extraer_iconos(navegadores);
}

MapaIconos iconos_con_cache(CacheIconos& cache, Sistema& sistema) {
  if (const auto* mapa = cache.leer()) return *mapa;
  return cache.fijar(extraer_iconos(sistema));
}

}  // namespace duvanta
