#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/resultado.hpp"

namespace duvanta {

// The three switch modes of the elevated worker; also the names of the elevated tasks.
enum class Modo { encender, apagar, ajustar };

inline constexpr Modo MODOS[] = {Modo::encender, Modo::apagar, Modo::ajustar};

std::string_view nombre_modo(Modo modo);

inline constexpr std::string_view TEXTO_UN_SOLO_MODO =
    "Un modo de Duvanta se pide con un único argumento (--encender, --apagar o --ajustar), sin nada más.";

// The mode the arguments ask for. A switch is exactly "--" + a mode's name. No switch among
// them: nothing (the normal start). A switch as the only argument: its mode. A switch with
// any other argument beside it: TEXTO_UN_SOLO_MODO.
Resultado<std::optional<Modo>> elegir_modo(std::span<const std::string> argumentos);

// The package's worker as the installing step of an update (alone on its command line): it
// reads the record and the checked file on standard input, checks them again and installs.
inline constexpr std::string_view INTERRUPTOR_INSTALAR_ACTUALIZACION = "--instalar-actualizacion";
inline constexpr std::string_view TEXTO_INSTALAR_SOLO =
    "La instalación de una actualización se pide con un único argumento (--instalar-actualizacion), sin nada más.";

}  // namespace duvanta
