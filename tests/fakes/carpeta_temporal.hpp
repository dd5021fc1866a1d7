#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace duvanta::prueba {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "duvanta-XXXXXX").string();
    ruta = ::mkdtemp(plantilla.data());
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  std::filesystem::path ruta;
};

}  // namespace duvanta::prueba
