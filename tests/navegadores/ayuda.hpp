/*
 * Supplies what the browser tests put in place of the real machine: an environment read from a
 * map, files written on demand, and a launcher that needs no screen. The launcher keeps the
 * caller's arguments first, adds the headless ones for that program, and puts the page last.
 */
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
#include <vector>

#include "fakes/esperar.hpp"
#include "fakes/leer_archivo.hpp"

#include "lib/carpeta_ajustes.hpp"
#include "navegadores/lanzamiento.hpp"

namespace duvanta::prueba {

// The returned reader owns the map, so it outlives this call. An absent name gives nullopt, while
// a name set to empty text gives an empty string.
inline LeerEntorno entorno_de(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* nombre) -> std::optional<std::string> {
    auto it = variables.find(nombre);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

inline void escribir_archivo(const std::filesystem::path& ruta, std::string_view texto,
                             bool ejecutable = false) {
  std::filesystem::create_directories(ruta.parent_path());
  {
    // Binary mode keeps the bytes as given, and the block closes the file before its mode changes.
    std::ofstream f(ruta, std::ios::binary);
    f << texto;
  }
  if (ejecutable) ::chmod(ruta.c_str(), 0755);
}


// What running a real browser headless as root needs, for tests only.
inline std::vector<std::string> argumentos_sin_pantalla(const std::filesystem::path& programa) {
  // A prefix match, so firefox-esr counts as Firefox too.
  if (programa.filename().string().starts_with("firefox")) return {"-headless"};
  return {"--headless", "--no-sandbox"};
}

// Launches headless as root with `pagina` to open (both for tests only).
inline Lanzador lanzador_sin_pantalla(std::string pagina) {
  return [pagina](const std::filesystem::path& programa, const std::vector<std::string>& argumentos) {
    std::vector<std::string> todos = argumentos;
    std::ranges::copy(argumentos_sin_pantalla(programa), std::back_inserter(todos));
    todos.push_back(pagina);
    return lanzar_proceso_visible(programa, todos);
  };
}

}  // namespace duvanta::prueba
