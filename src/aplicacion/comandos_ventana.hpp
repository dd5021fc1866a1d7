#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's window and tray commands.
Resultado<nlohmann::json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_bandeja_estado(Contexto& contexto, const nlohmann::json& args);

}  // namespace duvanta
