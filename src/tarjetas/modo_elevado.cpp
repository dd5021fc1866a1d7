#include "tarjetas/modo_elevado.hpp"

#include "lib/config.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

Resultado<void> ejecutar_modo(Sistema& sistema, Modo modo) {
  const auto config = sistema.cargar_config_trabajador();
  if (!config) return fallo(config.error());
  if (config->tarjeta.empty()) return {};
  if (config->tarjeta == config->principal) return fallo(texto_misma_tarjeta(config->tarjeta));

  sistema.ejecutar_cambio(modo, *config);
  if (modo == Modo::apagar) return {};

  std::vector<std::string> ajustadas;
  for (const auto& nombre : {config->principal, config->tarjeta})
    if (!nombre.empty()) ajustadas.push_back(nombre);
  // Only `ajustadas` is ours to write: the user may have changed a choice meanwhile.
  return sistema.anotar_ajustadas_trabajador(*config, ajustadas);
}

}  // namespace duvanta
