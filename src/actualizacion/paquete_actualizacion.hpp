#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actualizacion/version.hpp"
#include "lib/modo.hpp"

namespace duvanta {

// The Linux side of an update, as texts: names, progress, command lines and the installing
// step's input.

inline constexpr std::string_view INTERRUPTOR_INSTALAR = INTERRUPTOR_INSTALAR_ACTUALIZACION;

// "duvanta-{version}-portable" or "duvanta-{version}.deb", the version cleaned as for the
// Windows names.
std::string nombre_descarga_linux(std::string_view version, bool instalado);

// Whether the host of an https address is under the reserved ".invalid", which no name
// service answers: such an address is refused without any lookup.
bool host_reservado(std::string_view url);

// "Descargando la nueva versión… {porcentaje} %".
std::string texto_avance(int porcentaje);

// The program's path with ".old" added (Linux), or its extension replaced by "exe.old"
// (Windows).
std::filesystem::path ruta_programa_antiguo(const std::filesystem::path& programa,
                                            std::string_view plataforma);

// Waits for process `pid` to end, then runs `programa`: values only as positional
// parameters of a fixed script.
std::vector<std::string> orden_relanzar(uint32_t pid, const std::filesystem::path& programa);

// The installing step's standard input: the record as one line of JSON, then the file's bytes.
std::string entrada_instalador(const Version& version, std::string_view contenido);

// The record from the first line of entrada_instalador (without its line break); nullopt for
// anything else.
std::optional<Version> leer_registro_instalador(std::string_view linea);

// The system's package tool installing one file, never removing a package to do it.
std::vector<std::string> orden_apt(const std::filesystem::path& paquete);

// The package's own fields as the package tool reads them from the file.
std::vector<std::string> orden_campos_paquete(const std::filesystem::path& paquete);

// Whether the answer to orden_campos_paquete names exactly this package and version.
bool campos_del_paquete(std::string_view salida, std::string_view nombre, std::string_view version);

}  // namespace duvanta
