/*
 * Fetches the location record through the proxy tunnel and renames its members to the program's
 * own keys. The parsing is separate from the network exchange, so it can be run on any body text.
 */
#include "diagnostico/ubicacion.hpp"

#include "lib/ajustes.hpp"

namespace duvanta {

Resultado<nlohmann::ordered_json> ubicacion_de_respuesta(std::string_view cuerpo) {
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  const auto valor = nlohmann::ordered_json::parse(cuerpo, nullptr, false);
  if (valor.is_discarded()) return fallo(std::string(TEXTO_UBICACION_NO_VALIDA));
  // The object test must come first, because value() throws on other JSON types. A missing status
  // compares as null and fails.
  if (!valor.is_object() || valor.value("status", nlohmann::ordered_json()) != "success")
    return fallo(std::string(TEXTO_UBICACION_FALLO));
  // A missing member becomes null, so the five keys are present in the record.
  auto miembro = [&](const char* nombre) {
    auto it = valor.find(nombre);
    return it == valor.end() ? nlohmann::ordered_json(nullptr) : *it;
  };
  return nlohmann::ordered_json{{"ip", miembro("query")},      {"pais", miembro("country")},
                        {"codigo", miembro("countryCode")}, {"ciudad", miembro("city")},
                        {"proveedor", miembro("isp")}};
}

Resultado<nlohmann::ordered_json> ubicacion_por_proxy(uint16_t puerto, Reloj& reloj, Plazos plazos) {
  auto conexion = conectar_socks(puerto, HOST_UBICACION, plazos);
  if (!conexion) return fallo(conexion.error());
  auto respuesta =
      intercambio_http(std::move(*conexion), HOST_UBICACION, RECURSO_UBICACION, true, reloj, plazos);
  if (!respuesta) return fallo(respuesta.error());
  return ubicacion_de_respuesta(respuesta->cuerpo);
}

}  // namespace duvanta
