#include "aplicacion/comandos_navegadores.hpp"

#include "lib/config.hpp"
#include "navegadores/iconos.hpp"

namespace duvanta {

Resultado<nlohmann::ordered_json> comando_elegir_navegador(Contexto& contexto, const nlohmann::ordered_json& args) {
  auto corriendo = contexto.estado.usar([](Estado& e) { return e.sesion != nullptr; });
  if (!corriendo) return fallo(corriendo.error());
  if (*corriendo) return fallo("Presiona Parar antes de cambiar de navegador.");

  const auto carpeta = contexto.sistema.carpeta_ajustes();
  Config config = cargar_config(carpeta);
  config.navegador = args.at("id").get<std::string>();
  guardar_config(carpeta, config);
  return nullptr;
}

Resultado<nlohmann::ordered_json> comando_iconos_navegadores(Contexto& contexto, const nlohmann::ordered_json&) {
  static CacheIconos ICONOS_CACHE;
  return nlohmann::ordered_json(iconos_con_cache(ICONOS_CACHE, contexto.sistema));
}

}  // namespace duvanta
