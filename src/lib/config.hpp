#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/archivos_ajustes.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The user's persisted choices, "config.json" in the settings folder.
struct Config {
  std::string tarjeta;                 // browser adapter; "" = not chosen
  std::string principal;               // main adapter; "" = not chosen
  std::vector<std::string> ajustadas;  // adapters whose metric the last elevated run fixed
  std::string navegador;               // chosen browser id; "" = none

  bool operator==(const Config&) const = default;
};

// Every adapter a change of these settings acts on: those it restores, the main one and the
// browser's (empty names left out).
std::vector<std::string> tarjetas_afectadas(const Config& config);

// File text: two-space indentation, keys in field order, no trailing text.
std::string codificar_config(const Config& config);

// Strict decoding: anything but a complete, valid object with `tarjeta` gives nullopt.
std::optional<Config> decodificar_config(std::string_view texto);

inline constexpr std::string_view NOMBRE_CONFIG = "config.json";

std::filesystem::path ruta_config(const std::filesystem::path& carpeta_ajustes);

// Told to the user when the saved file could not be used and was kept aside.
inline constexpr std::string_view TEXTO_AJUSTES_APARTADOS =
    "No pude leer tus ajustes guardados; los guardé aparte y empecé con ajustes nuevos.";
// The Windows elevated task's answer when the settings file it must act on cannot be used.
inline constexpr std::string_view TEXTO_AJUSTES_ILEGIBLES =
    "No pude leer tus ajustes guardados, así que no cambié las tarjetas.";

// What the settings file holds.
struct ArchivoConfig {
  enum class Estado { ausente, valido, invalido };
  Estado estado = Estado::ausente;
  Config config;      // the empty Config unless valid
  std::string error;  // why an invalid file is not usable
};
ArchivoConfig leer_archivo_config(CarpetaAbierta& carpeta);

// The name an unusable file is kept under: "config.json.dañado-AAAAMMDD-HHMMSS" (UTC).
std::string nombre_apartado(std::chrono::system_clock::time_point cuando);

// Renames the unusable file aside under a name not taken yet (a counter follows the time
// when needed); answers that name.
Resultado<std::string> apartar_config(CarpetaAbierta& carpeta, std::chrono::system_clock::time_point cuando);

// Never fails: missing, unreadable or invalid files give the empty Config. Leaves the file
// as it is.
Config cargar_config(const std::filesystem::path& carpeta_ajustes);

// Creates the folder as needed and replaces the whole file under the lock; failures are
// ignored. For tools and tests: the program saves through its one settings owner.
void guardar_config(const std::filesystem::path& carpeta_ajustes, const Config& config);

// The Windows elevated task's reading: the empty Config when there is no folder or no file,
// TEXTO_AJUSTES_ILEGIBLES (and the reason) when the file cannot be used, the folder's own
// error (another user's folder, a link) as it is.
Resultado<Config> leer_config_trabajador(const std::filesystem::path& carpeta, const OpcionesCarpeta& opciones);

// The Windows elevated task's one write: under the lock, the file's current record with
// `ajustadas` replaced. With no file (removed meanwhile) `leida` is written with them. A
// file that cannot be used is left alone and answers TEXTO_AJUSTES_ILEGIBLES.
Resultado<void> anotar_ajustadas(const std::filesystem::path& carpeta, const OpcionesCarpeta& opciones,
                                 const Config& leida, const std::vector<std::string>& ajustadas);

}  // namespace duvanta
