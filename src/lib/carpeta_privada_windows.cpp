#include "lib/carpeta_privada.hpp"

namespace duvanta {

Resultado<void> carpeta_privada(const std::filesystem::path& carpeta) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return fallo("No se puede usar la carpeta «" + carpeta.string() + "»: " + ec.message());
  return {};
}

}  // namespace duvanta
