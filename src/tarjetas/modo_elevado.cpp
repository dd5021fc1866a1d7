/*
 * Carries out one adapter change in a fixed order: reserve the run, check the choices, change,
 * report; the first step to fail ends it with its error.
 */
#include "tarjetas/modo_elevado.hpp"

#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

Resultado<RespuestaTrabajador> ejecutar_modo(Trabajador& trabajador, const PeticionTrabajador& peticion) {
  if (auto reservado = trabajador.reservar(); !reservado) return fallo(reservado.error());
  const Config& pedida = peticion.config;
  if (pedida.tarjeta.empty()) return RespuestaTrabajador{};
  if (pedida.tarjeta == pedida.principal) return fallo(texto_misma_tarjeta(pedida.tarjeta));
  const auto config = trabajador.revisar(pedida);
  if (!config) return fallo(config.error());

  // Works from the config that revisar returned, not from the one requested.
  if (auto cambiado = trabajador.cambiar(peticion.modo, *config); !cambiado) return fallo(cambiado.error());
  RespuestaTrabajador respuesta;
  if (peticion.modo == Modo::apagar) return respuesta;
  // An empty main adapter is skipped, leaving only the browser's.
  for (const auto& nombre : {config->principal, config->tarjeta})
    if (!nombre.empty()) respuesta.ajustadas.push_back(nombre);
  return respuesta;
}

}  // namespace duvanta
