#pragma once
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/contexto.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"
#include "tarjetas/ejecutor.hpp"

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

// Command "iconos_navegadores": the process-wide cache.
Resultado<nlohmann::json> comando_iconos_navegadores(Contexto& contexto, const nlohmann::json& args);

// Windows: one System.Drawing script for all browsers, and its "id|base64" lines.
std::string script_iconos_windows(const std::vector<Navegador>& navegadores);
MapaIconos leer_iconos_windows(std::string_view salida);
MapaIconos extraer_iconos_windows(Ejecutor& ejecutor, const std::vector<Navegador>& navegadores);

// Linux: the icon named by the browser's desktop entry, from the hicolor theme or pixmaps.
MapaIconos extraer_iconos_linux(const std::vector<Navegador>& navegadores, const LeerEntorno& entorno);

}  // namespace duvanta
