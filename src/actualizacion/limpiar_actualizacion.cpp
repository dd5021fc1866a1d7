/*
 * Hands the executable's path to the overload that does the cleanup.
 */
#include "actualizacion/limpiar_actualizacion.hpp"

#include "actualizacion/actualizacion.hpp"

namespace duvanta {

void limpiar_actualizacion(Sistema& sistema) { limpiar_actualizacion(sistema.ruta_ejecutable()); }

}  // namespace duvanta
