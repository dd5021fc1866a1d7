#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's browser commands.
Resultado<nlohmann::ordered_json> comando_elegir_navegador(Contexto& contexto, const nlohmann::ordered_json& args);
// The browsers' icons, extracted once and kept for the whole run.
Resultado<nlohmann::ordered_json> comando_iconos_navegadores(Contexto& contexto, const nlohmann::ordered_json& args);

}  // namespace duvanta
