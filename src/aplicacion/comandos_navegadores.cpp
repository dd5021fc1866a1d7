/*
 * Stores the browser the page picked, unless a session is running, and answers the browsers'
 * icons.
 */
#include "aplicacion/comandos_navegadores.hpp"

#include "navegadores/iconos.hpp"

namespace duvanta {

Resultado<nlohmann::ordered_json> comando_elegir_navegador(Contexto& contexto, const nlohmann::ordered_json& args) {
  // Two questions in one result: whether the state could be read, and whether a proxy exists.
  auto corriendo = contexto.estado.usar([](Estado& e) { return e.proxy != nullptr; });
  if (!corriendo) return fallo(corriendo.error());
  if (*corriendo) return fallo("Presiona Parar antes de cambiar de navegador.");

  // The result of the save is dropped: the choice holds in memory for this run even when writing
  // fails.
  const auto id = args.at("id").get<std::string>();
  (void)contexto.ajustes.cambiar([&](Config& config) { config.navegador = id; });
  return nullptr;
}

Resultado<nlohmann::ordered_json> comando_iconos_navegadores(Contexto& contexto, const nlohmann::ordered_json&) {
  // Built at the first call and shared by later ones, whichever context they bring.
  static CacheIconos ICONOS_CACHE;
  return nlohmann::ordered_json(iconos_con_cache(ICONOS_CACHE, contexto.sistema));
}

}  // namespace duvanta
