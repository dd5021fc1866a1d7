#include "main/copia_unica.hpp"

namespace duvanta {

std::vector<std::filesystem::path> carpetas_copia_unica(const LeerEntorno& entorno,
                                                        const std::filesystem::path& ajustes) {
  std::vector<std::filesystem::path> carpetas;
  if (auto runtime = entorno("XDG_RUNTIME_DIR"); runtime && std::filesystem::path(*runtime).is_absolute())
    carpetas.emplace_back(*runtime);
  carpetas.push_back(ajustes);
  return carpetas;
}

}  // namespace duvanta
