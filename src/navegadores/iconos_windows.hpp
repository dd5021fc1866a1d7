#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/ejecutor.hpp"
#include "lib/navegador.hpp"
#include "navegadores/iconos.hpp"

namespace duvanta {

// Windows: one System.Drawing script for all browsers, and its "id|base64" lines.
std::string script_iconos_windows(const std::vector<Navegador>& navegadores);
MapaIconos leer_iconos_windows(std::string_view salida);
MapaIconos extraer_iconos_windows(Ejecutor& ejecutor, const std::vector<Navegador>& navegadores);

}  // namespace duvanta
