#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's window and tray commands.
Resultado<nlohmann::ordered_json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_bandeja_estado(Contexto& contexto, const nlohmann::ordered_json& args);
// The title bar's theme chosen by the page: "dark", "light", or null to follow the system.
Resultado<nlohmann::ordered_json> comando_fijar_tema(Contexto& contexto, const nlohmann::ordered_json& args);

}  // namespace duvanta
