/*
 * Declares adapter handlers with the signature that Comando expects.
 */
#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's adapter commands.
Resultado<nlohmann::ordered_json> comando_listar_tarjetas(Contexto& contexto, const nlohmann::ordered_json& args);
// `cual` "principal" sets the main adapter; another value sets the chosen one.
Resultado<nlohmann::ordered_json> comando_elegir_tarjeta(Contexto& contexto, const nlohmann::ordered_json& args);
// Answers CODIGO_PREPARAR while the system's tasks are not ready.
Resultado<nlohmann::ordered_json> comando_aplicar(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_preparar(Contexto& contexto, const nlohmann::ordered_json& args);

}  // namespace duvanta
