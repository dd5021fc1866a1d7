#pragma once
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/navegador.hpp"

namespace duvanta {

// Linux: each package's executable name looked up in PATH.
std::vector<Navegador> detectar_navegadores_linux(const LeerEntorno& entorno);

}  // namespace duvanta
