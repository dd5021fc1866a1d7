#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/ejecutor.hpp"
#include "lib/tarjeta.hpp"

namespace duvanta {

// The PowerShell script that lists the physical adapters as JSON. Nothing is spliced into it.
const std::string& script_inventario_windows();

// The script's output as records, in the system's order, `principal` false. Output that is
// not JSON gives no records; members missing or of another type take their defaults.
std::vector<Tarjeta> leer_salida_inventario(std::string_view salida);

// Runs the script; a script that cannot run lists nothing.
std::vector<Tarjeta> leer_tarjetas_windows(Ejecutor& ejecutor);

}  // namespace duvanta
