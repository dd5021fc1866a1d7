/*
 * Answers the folder from carpeta_cache_linux only after carpeta_privada accepts it; an empty path
 * or a refusal becomes an error.
 */
#include "actualizacion/sistema_actualizacion.hpp"
#include "lib/carpeta_ajustes.hpp"
#include "lib/carpeta_privada.hpp"

namespace duvanta {

Resultado<std::filesystem::path> carpeta_de_descargas() {
  const auto carpeta = carpeta_cache_linux(leer_entorno_real);
  if (carpeta.empty()) return fallo(std::string(TEXTO_SIN_CARPETA_PERSONAL));
  if (auto privada = carpeta_privada(carpeta); !privada) return fallo(privada.error());
  return carpeta;
}

}  // namespace duvanta
