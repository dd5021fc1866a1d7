#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "diagnostico/http.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

inline constexpr std::string_view RECURSO_UBICACION =
    "/json/?fields=status,query,country,countryCode,city,isp&lang=es";
inline constexpr std::string_view TEXTO_UBICACION_NO_VALIDA = "respuesta de ubicación no válida";
inline constexpr std::string_view TEXTO_UBICACION_FALLO = "el servicio de ubicación no respondió";

// The location record ("ip", "pais", "codigo", "ciudad", "proveedor") from the service's
// answer body.
Resultado<nlohmann::ordered_json> ubicacion_de_respuesta(std::string_view cuerpo);

// Asks the location service through the local proxy on `puerto`: what a site visited by the
// browser sees.
Resultado<nlohmann::ordered_json> ubicacion_por_proxy(uint16_t puerto, Reloj& reloj = reloj_real(),
                                              Plazos plazos = {});

}  // namespace duvanta
