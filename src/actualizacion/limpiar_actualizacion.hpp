#pragma once
#include "lib/sistema.hpp"

namespace duvanta {

// Removes the previous program file a portable update left beside the executable.
// Failures are ignored.
void limpiar_actualizacion(Sistema& sistema);

}  // namespace duvanta
