#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace duvanta {

// One installed browser.
struct Navegador {
  std::filesystem::path ruta;
  std::string id;
  std::string nombre;
  bool es_firefox = false;

  bool operator==(const Navegador&) const = default;
};

// One running process of the program's browser profiles.
struct ProcesoPerfil {
  uint32_t pid = 0;
  bool es_hijo = false;  // a helper process (content, renderer...), not a main window

  bool operator==(const ProcesoPerfil&) const = default;
};

}  // namespace duvanta
