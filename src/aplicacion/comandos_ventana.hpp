#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's window and tray commands.
Resultado<nlohmann::ordered_json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_bandeja_estado(Contexto& contexto, const nlohmann::ordered_json& args);

}  // namespace duvanta
