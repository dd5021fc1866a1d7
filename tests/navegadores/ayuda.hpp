#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "lib/carpeta_ajustes.hpp"

namespace duvanta::prueba {

inline LeerEntorno entorno_de(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* nombre) -> std::optional<std::string> {
    auto it = variables.find(nombre);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

inline std::string leer_archivo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void escribir_archivo(const std::filesystem::path& ruta, std::string_view texto,
                             bool ejecutable = false) {
  std::filesystem::create_directories(ruta.parent_path());
  {
    std::ofstream f(ruta, std::ios::binary);
    f << texto;
  }
  if (ejecutable) ::chmod(ruta.c_str(), 0755);
}

// Waits for something other processes do (not for the program's own bounded waits).
inline bool esperar_hasta(const std::function<bool()>& condicion,
                          std::chrono::seconds limite = std::chrono::seconds(20)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!condicion()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace duvanta::prueba
