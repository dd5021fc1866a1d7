#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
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

// The profile folders of every catalogue browser in the settings folder `ajustes`, as the
// launch passes them to the browser.
std::vector<std::string> rutas_de_perfiles(const std::filesystem::path& ajustes);

// True when the arguments hold one of the profile arguments the launch passes: "-profile"
// followed by an argument that is exactly one of `rutas`, or "--user-data-dir=" and exactly
// one of them. Whole arguments only: a file inside a profile folder or the folder alone is
// not a browser of ours. `sin_mayusculas` ignores letter case (Windows paths).
bool lleva_perfil(std::span<const std::string> argumentos, const std::vector<std::string>& rutas,
                  bool sin_mayusculas = false);

}  // namespace duvanta
