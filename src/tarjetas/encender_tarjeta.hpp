#pragma once
#include <string>
#include <string_view>

#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"
#include "lib/tarjeta.hpp"

namespace duvanta {

// The error that asks the page for the one-time administrator permission.
inline constexpr std::string_view CODIGO_PREPARAR = "PREPARAR";

// Number of inventories, one second apart, that wait for the browser's adapter to connect.
inline constexpr int SONDEOS_CONEXION = 45;

// Switches the browser's adapter `tarjeta` on for a session, protecting the main connection
// `principal`: never with the main adapter offline, and never leaving the system routed
// through the browser's adapter. Answers that adapter once it is connected. Blocks while the
// elevated task runs and the adapter connects (a minute or more at worst); holds no lock.
Resultado<Tarjeta> encender_tarjeta(Sistema& sistema, Reloj& reloj, const std::string& principal,
                                    const std::string& tarjeta);

}  // namespace duvanta
