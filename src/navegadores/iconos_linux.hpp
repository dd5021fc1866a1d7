#pragma once
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/navegador.hpp"
#include "navegadores/iconos.hpp"

namespace duvanta {

// Linux: the icon named by the browser's desktop entry, from the hicolor theme or pixmaps.
MapaIconos extraer_iconos_linux(const std::vector<Navegador>& navegadores, const LeerEntorno& entorno);

}  // namespace duvanta
