#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bandeja/comun/puente.hpp"

namespace duvanta {

// Places the bridge in the page (before its scripts run) and routes its messages to `puente`.
void conectar_puente(WebKitUserContentManager* contenido, Puente& puente);

// Sends an event to the page's listeners.
void emitir_evento(WebKitWebView* vista, const std::string& evento, const nlohmann::ordered_json& carga);

}  // namespace duvanta
