#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/resultado.hpp"

namespace duvanta {

// The program names its settings folder to the elevated worker on the worker's standard
// input (pkexec clears the environment and the worker takes one argument only): one line,
// an absolute path and a line feed, at most this many bytes in all.
inline constexpr size_t LIMITE_LINEA_CARPETA = 4096;

inline constexpr std::string_view TEXTO_CARPETA_INVALIDA =
    "La carpeta de ajustes que recibió el cambio de tarjetas no es válida.";

// The line for `carpeta`; an error for a path that does not fit one line.
Resultado<std::string> linea_carpeta(const std::filesystem::path& carpeta);

// What the worker read: nothing at all means no folder was named (a direct run); anything
// else must be exactly one such line.
Resultado<std::optional<std::filesystem::path>> carpeta_de_linea(std::string_view datos);

}  // namespace duvanta
