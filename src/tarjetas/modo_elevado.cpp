#include "tarjetas/modo_elevado.hpp"

#include <iostream>

#include "lib/config.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

void ejecutar_modo(Sistema& sistema, Modo modo) {
  const Config config = sistema.cargar_config_trabajador();
  if (config.tarjeta.empty()) return;
  if (config.tarjeta == config.principal) {
    std::cerr << texto_misma_tarjeta(config.tarjeta) << std::endl;
    return;
  }

  sistema.ejecutar_cambio(modo, config);
  if (modo == Modo::apagar) return;

  std::vector<std::string> ajustadas;
  for (const auto& nombre : {config.principal, config.tarjeta})
    if (!nombre.empty()) ajustadas.push_back(nombre);
  // Read again: the user may have changed a choice while the system change ran, and only
  // `ajustadas` is ours to write.
  Config actual = sistema.cargar_config_trabajador();
  if (actual.tarjeta.empty() && actual.principal.empty() && actual.navegador.empty())
    actual = config;
  actual.ajustadas = std::move(ajustadas);
  sistema.guardar_config_trabajador(actual);
}

}  // namespace duvanta
