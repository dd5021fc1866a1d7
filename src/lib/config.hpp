#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvanta {

// The user's persisted choices, "config.json" in the settings folder.
struct Config {
  std::string tarjeta;                 // browser adapter; "" = not chosen
  std::string principal;               // main adapter; "" = not chosen
  std::vector<std::string> ajustadas;  // adapters whose metric the last elevated run fixed
  std::string navegador;               // chosen browser id; "" = none

  bool operator==(const Config&) const = default;
};

// File text: two-space indentation, keys in field order, no trailing text.
std::string codificar_config(const Config& config);

// Strict decoding: anything but a complete, valid object with `tarjeta` gives nullopt.
std::optional<Config> decodificar_config(std::string_view texto);

std::filesystem::path ruta_config(const std::filesystem::path& carpeta_ajustes);

// Never fails: missing, unreadable or invalid files give the empty Config.
Config cargar_config(const std::filesystem::path& carpeta_ajustes);

// Creates the folder as needed and writes the file in one go; failures are ignored.
void guardar_config(const std::filesystem::path& carpeta_ajustes, const Config& config);

}  // namespace duvanta
