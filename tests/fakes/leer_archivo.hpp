#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace duvanta::prueba {

// A whole file's bytes; empty when it cannot be read.
inline std::string leer_archivo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace duvanta::prueba
