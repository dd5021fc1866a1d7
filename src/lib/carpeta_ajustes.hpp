#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace duvanta {

// Reads one environment variable; nullopt when it is unset.
using LeerEntorno = std::function<std::optional<std::string>(const char* nombre)>;

// The process environment: getenv on POSIX, the UTF-16 environment converted on Windows
// (a value that is not valid UTF-16 stays invalid UTF-8).
std::optional<std::string> leer_entorno_real(const char* nombre);

// Windows: APPDATA\Duvanta, or the temporary folder's Duvanta when APPDATA is missing or
// not valid text.
std::filesystem::path carpeta_ajustes_windows(const LeerEntorno& entorno,
                                              const std::filesystem::path& temporal);

// Linux: $XDG_CONFIG_HOME/Duvanta, else ~/.config/Duvanta; the empty path when neither is
// usable (never a folder other users share). Relative or empty values are ignored, as the
// XDG rules say.
std::filesystem::path carpeta_ajustes_linux(const LeerEntorno& entorno);

// Linux: $XDG_CACHE_HOME/Duvanta, else ~/.cache/Duvanta; the empty path when neither is
// usable, as for the settings.
std::filesystem::path carpeta_cache_linux(const LeerEntorno& entorno);

// Why the program cannot start without a settings folder of the user's own.
inline constexpr const char* TEXTO_SIN_CARPETA_PERSONAL =
    "No encuentro tu carpeta personal (HOME no está definida o no es una ruta absoluta): no tengo dónde "
    "guardar los ajustes ni los perfiles del navegador.";

}  // namespace duvanta
