#pragma once
#include <nlohmann/json.hpp>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The page's session commands: start, stop, reopen, status and the diagnostics.
Resultado<nlohmann::json> comando_iniciar(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_parar(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_reabrir_firefox(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_estado(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_ip_publica(Contexto& contexto, const nlohmann::json& args);
Resultado<nlohmann::json> comando_probar_conexion(Contexto& contexto, const nlohmann::json& args);

}  // namespace duvanta
