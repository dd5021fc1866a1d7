#include "actualizacion/sistema_actualizacion.hpp"

namespace duvanta {

Descargar descarga_del_sistema() { return {}; }

InstalacionSistema instalacion_del_sistema() { return {}; }

// Windows installs through its own installer: there is no such step.
int modo_instalar_actualizacion() { return 2; }

}  // namespace duvanta
