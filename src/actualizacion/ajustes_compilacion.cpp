#include "actualizacion/ajustes_compilacion.hpp"  // generated from the build settings

#include "actualizacion/actualizacion.hpp"
#include "actualizacion/firma.hpp"
#include "lib/instalacion.hpp"

namespace duvanta {

const AjustesActualizacion& ajustes_de_compilacion() {
  // CMake has checked the key's form; an unusable one would verify nothing.
  static const AjustesActualizacion ajustes{
      std::string(compilacion::URL_VERSION),      std::string(compilacion::SITIO),
      std::string(compilacion::PREFIJO_DESCARGA), std::string(compilacion::ETIQUETA_FIRMA),
      clave_desde_hex(compilacion::CLAVE_FIRMA).value_or(""),
      std::string(compilacion::PLATAFORMA),
      instalacion::PROGRAMA,
      std::filesystem::path(instalacion::CARPETA_TRABAJADOR) / "duvanta",
  };
  return ajustes;
}

}  // namespace duvanta
