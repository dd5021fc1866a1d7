#include "actualizacion/sistema_actualizacion.hpp"

namespace duvanta {

Resultado<std::filesystem::path> carpeta_de_descargas() {
  std::error_code ec;
  auto temporal = std::filesystem::temp_directory_path(ec);
  if (ec) return fallo(ec.message());
  return temporal;
}

Descargar descarga_del_sistema() { return {}; }

InstalacionSistema instalacion_del_sistema() { return {}; }

// Windows installs through its own installer: there is no such step.
int modo_instalar_actualizacion() { return 2; }

}  // namespace duvanta
