#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "lib/identidad_proceso.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Makes `ruta` a fresh empty file of ours for a download to write into: a stale regular file
// there is replaced; anything else (a symbolic link, a folder) is removed when possible and
// refused. Errors are the system's texts.
Resultado<void> preparar_destino(const std::filesystem::path& ruta);

// Takes one piece of a file; false stops the reading or writing.
using Bloque = std::function<bool(std::string_view)>;
// Hands a file's bytes, piece by piece, to the given Bloque.
using Fuente = std::function<Resultado<void>(const Bloque&)>;

inline constexpr std::string_view TEXTO_DESCARGA_GRANDE = "la descarga es más grande de lo que puede ser.";

// Reads a whole downloaded file through one open handle, in blocks handed to `bloque`: it
// must be a regular file with a single link, reached without following a link, and (where
// files have owners) this user's, of at most `tope` bytes (TEXTO_DESCARGA_GRANDE, nothing
// beyond is read). Errors are the system's texts.
Resultado<void> leer_descarga(const std::filesystem::path& ruta, uint64_t tope, const Bloque& bloque);

// Creates `ruta` anew (never through an existing file or link), writes everything `fuente`
// hands over and flushes it to disk; on failure nothing is left behind. Errors are the
// system's texts, or the source's own.
Resultado<void> escribir_archivo_nuevo(const std::filesystem::path& ruta, const Fuente& fuente,
                                       std::filesystem::perms permisos);

// The bytes as a Fuente.
inline Fuente fuente_de(std::string_view bytes) {
  return [bytes](const Bloque& b) -> Resultado<void> {
    if (!b(bytes)) return fallo("no se pudo escribir");
    return {};
  };
}

}  // namespace duvanta
