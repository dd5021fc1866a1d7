#pragma once
#include <cstdint>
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

// The connection test over the route `ruta` (a snapshot) and the proxy on `puerto`, one
// step after the other: location, name-service time, download through the proxy, direct
// download from the adapter's address. No failure of one step stops the others.
nlohmann::ordered_json probar(const RutaProxy& ruta, uint16_t puerto, Reloj& reloj = reloj_real(),
                      Plazos plazos = {});

}  // namespace duvanta
