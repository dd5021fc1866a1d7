#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace duvanta {

inline constexpr std::string_view NOMBRE_LOG_ACTUALIZACION = "duvanta-actualizacion.log";
inline constexpr std::string_view NOMBRE_DESINSTALADOR = "uninstall.exe";

// "duvanta-version-{pid}.json": where the manifest is downloaded to.
std::string nombre_manifiesto(uint32_t pid);

// "Duvanta-{version}-setup.exe" or "Duvanta-{version}-portable.exe", the version with every
// character but ASCII letters, digits, ".", "-" and "_" replaced by "_".
std::string nombre_descarga(std::string_view version, bool instalado);

// The program's path with its extension replaced by "exe.old" (X.exe -> X.exe.old).
std::filesystem::path ruta_programa_antiguo(const std::filesystem::path& programa);

// Exact, case-sensitive comparison of the first characters.
bool url_del_sitio(std::string_view url, std::string_view prefijo);

// PowerShell download of `url` into `destino`, TLS 1.2, no progress bar.
std::string script_descarga(std::string_view url, const std::filesystem::path& destino,
                            int segundos);

// Updater scripts: they wait for this process to end, then put the new version to work.
std::string script_actualizador_instalado(uint32_t pid, const std::filesystem::path& instalador,
                                          const std::filesystem::path& programa);
std::string script_actualizador_portable(uint32_t pid, const std::filesystem::path& programa);

// The updater script inside a try block that appends "inicio", "listo" or "error: ..." to the log.
std::string script_envoltorio(const std::filesystem::path& log, std::string_view script);

// powershell.exe arguments that start the wrapper hidden.
std::vector<std::string> argumentos_actualizador(std::string wrapper);

}  // namespace duvanta
