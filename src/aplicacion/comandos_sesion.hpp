#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's session commands: start, stop, reopen, status and the diagnostics.
Resultado<nlohmann::ordered_json> comando_iniciar(Contexto& contexto, const nlohmann::ordered_json& args);
// Gives up the start under way (its switch-on leaves the adapter as a stop does); nothing
// when none runs.
Resultado<nlohmann::ordered_json> comando_cancelar_inicio(Contexto& contexto, const nlohmann::ordered_json& args);
// The last sessions, newest first.
Resultado<nlohmann::ordered_json> comando_historial(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_parar(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_reabrir_firefox(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_estado(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_ip_publica(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_probar_conexion(Contexto& contexto, const nlohmann::ordered_json& args);

}  // namespace duvanta
