#include "main/arranque.hpp"

#include <iostream>

#include "lib/config.hpp"
#include "lib/modo.hpp"
#include "tarjetas/modo_elevado.hpp"

namespace duvanta {

void reajuste_inicial(Sistema& sistema) {
  try {
    const Config config = cargar_config(sistema.carpeta_ajustes());
    if (!config.principal.empty() && !config.tarjeta.empty() && sistema.tareas_listas())
      sistema.tarea_elevada(Modo::ajustar);
  } catch (...) {
  }
}

int ejecutar_programa(std::span<const std::string> argumentos, Arranque& arranque) {
  if (auto modo = elegir_modo(argumentos)) {
    try {
      ejecutar_modo(arranque.sistema, *modo);
    } catch (...) {
    }
    return 0;
  }

  arranque.en_segundo_plano([&sistema = arranque.sistema] { reajuste_inicial(sistema); });
  try {
    arranque.limpiar_actualizacion();
  } catch (...) {
  }
  if (auto ejecutado = arranque.ejecutar_shell(); !ejecutado) {
    std::cerr << "error al iniciar Duvanta: " << ejecutado.error() << std::endl;
    return 101;
  }
  return 0;
}

}  // namespace duvanta
