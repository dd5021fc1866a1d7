#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <nlohmann/json.hpp>
#include <optional>

#include "diagnostico/http.hpp"
#include "lib/reloj.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {

inline constexpr uint64_t BYTES_PRUEBA = 25000000;
inline constexpr std::string_view TEXTO_SIN_IP = "la tarjeta no tiene IP";
inline constexpr std::string_view TEXTO_SIN_NOMBRE = "no se pudo resolver el nombre";

// Mbit/s with one decimal, halves away from zero; nothing when not a finite number.
std::optional<double> mbps(uint64_t bytes, double segundos);

// The steps of the test, in order, as `al_paso` names them.
inline constexpr std::string_view PASOS_PRUEBA[] = {"ubicacion", "dns", "proxy", "directo"};

// The connection test over the route `ruta` (a snapshot) and the proxy on `puerto`, one
// step after the other: location, name-service time, download through the proxy, direct
// download from the adapter's address. No failure of one step stops the others. A step that
// did not work has no value, only its error (the system's common texts in Spanish); a route
// without an address times no lookup. `al_paso` is told each step as it begins.
nlohmann::ordered_json probar(const RutaProxy& ruta, uint16_t puerto, Reloj& reloj = reloj_real(),
                      Plazos plazos = {}, const std::function<void(std::string_view)>& al_paso = {});

}  // namespace duvanta
