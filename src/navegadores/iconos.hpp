#pragma once
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resultado.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// Browser id -> "data:image/png;base64,...". A browser without an icon has no entry.
using MapaIconos = std::map<std::string, std::string>;

inline constexpr std::string_view PREFIJO_PNG = "data:image/png;base64,";

// A slot set once and then kept until the program ends; reading it takes no lock.
class CacheIconos {
 public:
  CacheIconos() = default;
  CacheIconos(const CacheIconos&) = delete;
  CacheIconos& operator=(const CacheIconos&) = delete;
  ~CacheIconos() { delete mapa_.load(); }

  const MapaIconos* leer() const { return mapa_.load(std::memory_order_acquire); }
  // The first map set stays; a later one is dropped. Answers the map kept.
  const MapaIconos& fijar(MapaIconos mapa);

 private:
  std::atomic<const MapaIconos*> mapa_{nullptr};
};

// The icons of the browsers found now; no browser, no extraction.
MapaIconos extraer_iconos(Sistema& sistema);

// The cached map, extracting once when the cache is still empty. An extraction that throws
// leaves the cache empty.
MapaIconos iconos_con_cache(CacheIconos& cache, Sistema& sistema);

}  // namespace duvanta
