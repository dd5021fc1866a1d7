#pragma once
#include <cstdint>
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
Resultado<void> ejecutar_con_entrada(const std::vector<std::string>& orden, const Fuente& entrada);

// The largest input the installing step takes after the record: the program's package is a
// few megabytes.
inline constexpr uint64_t PAQUETE_MAXIMO = uint64_t{32} << 20;

// The installing step, as root, reading `entrada` (a descriptor) as entrada_instalador
// writes it. The record line comes first and is checked alone (a version not newer than this
// program's is refused); then the step locks `carpeta` (made root's alone if
// missing, refused if anyone else may use it; a second step at once is refused), streams the
// file into a new file of a unique name there (at most PAQUETE_MAXIMO bytes), checks the
// installer's kind-bound signature of what it wrote under `ajustes`' key, reading it back in
// blocks, checks that the package's own Package and Version fields are
// `ajustes.nombre_paquete` and the record's version, and hands it to the package tool
// through `ejecutor` (which removes no package). The file is removed afterwards.
Resultado<void> instalar_como_root(const AjustesActualizacion& ajustes, const std::filesystem::path& carpeta,
                                   int entrada, Ejecutor& ejecutor);

}  // namespace duvanta
