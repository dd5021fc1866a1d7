#include "aplicacion/sesion.hpp"

#include <utility>

#include "lib/modo.hpp"

namespace duvanta {

Resultado<void> detener_sesion(EstadoCompartido& estado, Sistema& sistema, Apagado apagado) {
  std::shared_ptr<ProxyLocal> sesion;
  auto pid = estado.usar([&](Estado& e) {
    sesion = std::exchange(e.sesion, nullptr);
    return std::exchange(e.navegador_pid, std::nullopt);
  });
  if (!pid) return fallo(pid.error());
  if (sesion) sesion->detener();
  sesion.reset();

  const bool habia_navegador = pid->has_value();
  try {
    if (habia_navegador) sistema.cerrar_navegador();
  } catch (...) {
  }
  try {
    if (habia_navegador || apagado == Apagado::siempre) sistema.tarea_elevada(Modo::apagar);
  } catch (...) {
  }
  return {};
}

}  // namespace duvanta
