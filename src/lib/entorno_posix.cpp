/*
 * Reads an environment variable unconverted, keeping an unset one (nullopt) apart from an empty
 * one.
 */
#include <cstdlib>

#include "lib/carpeta_ajustes.hpp"

namespace duvanta {

std::optional<std::string> leer_entorno_real(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace duvanta
