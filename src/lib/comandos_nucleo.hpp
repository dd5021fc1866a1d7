#pragma once
#include <nlohmann/json.hpp>

#include "lib/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Commands carried out by the core itself.
Resultado<nlohmann::json> comando_elegir_navegador(Contexto& contexto, const nlohmann::json& args);

}  // namespace duvanta
