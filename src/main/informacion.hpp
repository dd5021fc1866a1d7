#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/resultado.hpp"

namespace duvanta {

// "--version" and "--help": what they print, and whether the arguments ask for one.
enum class Informacion { version, ayuda };

inline constexpr std::string_view TEXTO_COPIA_INSTALADA = "Copia instalada: se actualiza con su instalador.";

inline constexpr std::string_view TEXTO_UNA_SOLA_CONSULTA =
    "--version y --help se piden con un único argumento, sin nada más.";

// "Duvanta <version>\n", and for an installed copy (see copia_instalada) a line that says so.
std::string texto_version(bool instalada);
// The usage: run modes, files, exit codes.
std::string texto_ayuda();

// Nothing when neither switch is among the arguments; the one asked for when it is the only
// argument; TEXTO_UNA_SOLA_CONSULTA when either comes beside anything else.
Resultado<std::optional<Informacion>> elegir_informacion(std::span<const std::string> argumentos);

}  // namespace duvanta
