#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/navegador.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {

// Windows: the default value of the App Paths key of `exe` under "HKLM" or "HKCU", read
// with reg.exe; nothing when the key, the value or reg.exe is missing.
std::optional<std::string> ruta_app_paths(Ejecutor& ejecutor, std::string_view colmena,
                                          std::string_view exe);

// The path in reg.exe's "query /ve" output: the first REG_SZ line, trimmed and unquoted.
std::optional<std::string> leer_valor_reg(std::string_view salida);

// A REG_SZ value as a path: white space, then quotes, trimmed at both ends.
std::string limpiar_valor_reg(std::string_view valor);

// The App Paths default value of `exe` under "HKLM" or "HKCU", or nothing.
using LeerAppPaths = std::function<std::optional<std::string>(std::string_view colmena, std::string_view exe)>;

// Windows only: the same value read from the registry itself.
std::optional<std::string> leer_app_paths_windows(std::string_view colmena, std::string_view exe);

// Windows: App Paths (machine, then user), then each program folder joined with `rutas`;
// the first candidate that `existe` accepts wins. Catalogue order, each row at most once.
std::vector<Navegador> detectar_navegadores_windows(
    const LeerAppPaths& app_paths, const LeerEntorno& entorno,
    const std::function<bool(const std::filesystem::path&)>& existe);
// The same with App Paths read through reg.exe.
std::vector<Navegador> detectar_navegadores_windows(
    Ejecutor& ejecutor, const LeerEntorno& entorno,
    const std::function<bool(const std::filesystem::path&)>& existe);

}  // namespace duvanta
