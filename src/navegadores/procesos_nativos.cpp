#include "navegadores/procesos_nativos.hpp"

#include "lib/texto.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

std::vector<ProcesoPerfil> elegir_procesos_del_perfil(const std::vector<ProcesoSistema>& procesos,
                                                      uint32_t propio) {
  const std::string marca = minusculas(MARCA_PERFIL);
  std::vector<ProcesoPerfil> elegidos;
  for (const auto& p : procesos) {
    if (p.pid == propio || minusculas(p.nombre) == "powershell.exe") continue;
    if (minusculas(p.linea).find(marca) == std::string::npos) continue;
    elegidos.push_back({p.pid, es_proceso_hijo(p.linea)});
  }
  return elegidos;
}

}  // namespace duvanta
