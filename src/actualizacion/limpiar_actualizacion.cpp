#include "actualizacion/limpiar_actualizacion.hpp"

namespace duvanta {

// Self-update exists on Windows only; it fills this in.
void limpiar_actualizacion(Sistema&) {}

}  // namespace duvanta
