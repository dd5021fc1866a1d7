#include "lib/identidad_proceso.hpp"

namespace duvanta {

IdentidadProceso identidad_propia() {
  const uint32_t pid = pid_propio();
  return {pid, inicio_de_proceso(pid).value_or(0), id_arranque()};
}

std::optional<IdentidadProceso> identidad_de(uint32_t pid) {
  auto inicio = inicio_de_proceso(pid);
  if (!inicio) return std::nullopt;
  return IdentidadProceso{pid, *inicio, id_arranque()};
}

}  // namespace duvanta
