#pragma once
#include <nlohmann/json.hpp>

#include "actualizacion/actualizacion.hpp"
#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// The update's surroundings in the running program: the build's settings, the real runner,
// the system temporary folder, progress as "avance-actualizacion" events, the stop of the
// "parar" command, and the end of the process.
Resultado<EntornoActualizacion> entorno_actualizacion(Contexto& contexto);

// Looks for a newer version through `entorno`; one found is also told to the desktop as a
// notification. The version's record, or null when there is none newer.
Resultado<nlohmann::ordered_json> buscar_y_avisar(EntornoActualizacion& entorno, Shell& shell);

Resultado<nlohmann::ordered_json> comando_buscar_actualizacion(Contexto& contexto, const nlohmann::ordered_json& args);
Resultado<nlohmann::ordered_json> comando_aplicar_actualizacion(Contexto& contexto, const nlohmann::ordered_json& args);

}  // namespace duvanta
