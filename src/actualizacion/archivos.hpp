#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/identidad_proceso.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Makes `ruta` a fresh empty file of ours for a download to write into: a stale regular file
// there is replaced; anything else (a symbolic link, a folder) is removed when possible and
// refused. Errors are the system's texts.
Resultado<void> preparar_destino(const std::filesystem::path& ruta);

// Reads a whole downloaded file through one open handle: it must be a regular file with a
// single link, reached without following a link, and (where files have owners) this user's.
// Errors are the system's texts.
Resultado<std::string> leer_descarga(const std::filesystem::path& ruta);

// Creates `ruta` anew (never through an existing file or link), writes all bytes and flushes
// them to disk; on failure nothing is left behind. Errors are the system's texts.
Resultado<void> escribir_archivo_nuevo(const std::filesystem::path& ruta, std::string_view bytes,
                                       std::filesystem::perms permisos);

}  // namespace duvanta
