#pragma once
#include <filesystem>

#include "lib/config.hpp"
#include "lib/sistema.hpp"

namespace duvanta::prueba {

// The choices as a test writes them in a settings folder, read at each run; what a run
// fixed is written back there.
struct EleccionEnCarpeta : Eleccion {
  explicit EleccionEnCarpeta(std::filesystem::path c) : carpeta(std::move(c)) {}
  Config leer() const override { return cargar_config(carpeta); }
  void anotar_ajustadas(const std::vector<std::string>& ajustadas) override {
    Config c = cargar_config(carpeta);
    c.ajustadas = ajustadas;
    guardar_config(carpeta, c);
  }
  std::filesystem::path carpeta;
};

}  // namespace duvanta::prueba
