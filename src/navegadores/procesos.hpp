#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reloj.hpp"
#include "lib/navegador.hpp"

namespace duvanta {

inline constexpr std::chrono::milliseconds PASO_CIERRE{400};
inline constexpr std::chrono::milliseconds PLAZO_CIERRE{6000};

// Closes in two passes: `pedir` for each main process, then a scan every PASO_CIERRE until
// nothing is left or PLAZO_CIERRE has passed, then `forzar` for everything still listed.
void cerrar_en_dos_pasos(const std::function<std::vector<ProcesoPerfil>()>& escanear,
                         const std::function<void(uint32_t)>& pedir,
                         const std::function<void(uint32_t)>& forzar, Reloj& reloj);

// True for a browser's helper process: Firefox content ("-contentproc") or a Chromium-family
// auxiliary process ("--type="), letter case ignored.
bool es_proceso_hijo(std::string_view linea_comandos);

}  // namespace duvanta
