#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "actualizacion/sistema_actualizacion.hpp"
#include "lib/ejecutor.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Where the installing step keeps the file it installs: a folder only root may use.
inline constexpr std::string_view CARPETA_INSTALADOR = "/var/cache/duvanta";

// Runs `orden` with `entrada` on its standard input and waits for it. A run through pkexec
// that was dismissed or not authorised, or any other failure, gives "No se pudo instalar la
// actualización: ..." with the reason (the last line the step wrote to standard error).
Resultado<void> ejecutar_con_entrada(const std::vector<std::string>& orden, std::string_view entrada);

// The installing step, as root: takes the record and the file from `entrada`
// (entrada_instalador), refuses a version that is not newer than this program's, writes the
// file afresh into `carpeta` (made root's alone if missing, refused if anyone else may use it),
// checks the installer's kind-bound signature of what it wrote under `ajustes`' key, and hands
// it to the package tool through `ejecutor`. The file is removed afterwards.
Resultado<void> instalar_como_root(const AjustesActualizacion& ajustes,
                                   const std::filesystem::path& carpeta, std::string_view entrada,
                                   Ejecutor& ejecutor);


}  // namespace duvanta
