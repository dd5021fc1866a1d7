#pragma once
#include <filesystem>

#include "lib/resultado.hpp"

namespace duvanta {

// The running executable's full path (GetModuleFileNameW), or the system's error text.
Resultado<std::filesystem::path> ruta_ejecutable_windows();

// The user's temporary folder as GetTempPathW gives it.
std::filesystem::path carpeta_temporal_windows();

}  // namespace duvanta
