/*
 * Carries one switch mode through reservation, loading, checking, the change and the record, in
 * that order; a failure before the change ends the run with the system untouched.
 */
#include "tarjetas/modo_elevado.hpp"

#include "lib/config.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

Resultado<void> ejecutar_modo(Sistema& sistema, Modo modo) {
  if (auto reservado = sistema.reservar_trabajador(); !reservado) return reservado;
  const auto leida = sistema.cargar_config_trabajador();
  if (!leida) return fallo(leida.error());
  if (leida->tarjeta.empty()) return {};
  if (leida->tarjeta == leida->principal) return fallo(texto_misma_tarjeta(leida->tarjeta));
  // The change uses the checked settings, while the record below is given the ones first read.
  const auto config = sistema.revisar_config_trabajador(*leida);
  if (!config) return fallo(config.error());

  sistema.ejecutar_cambio(modo, *config);
  if (modo == Modo::apagar) return {};

  std::vector<std::string> ajustadas;
  // An empty main adapter is left out of the record.
  for (const auto& nombre : {config->principal, config->tarjeta})
    if (!nombre.empty()) ajustadas.push_back(nombre);
  // Only `ajustadas` is ours to write: the user may have changed a choice meanwhile.
  return sistema.anotar_ajustadas_trabajador(*leida, ajustadas);
}

}  // namespace duvanta
