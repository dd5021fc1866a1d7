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

// The consent was refused or the elevated set-up failed.
inline constexpr std::string_view TEXTO_SIN_PERMISO =
    "No se dio el permiso de administrador: sin él la app no puede encender ni apagar la tarjeta.";

// A settings file (edited by hand) that names one adapter for both roles: switching the
// browser's adapter would switch the main connection.
std::string texto_misma_tarjeta(const std::string& nombre);

// Number of inventories, one second apart, that wait for the browser's adapter to connect.
inline constexpr int SONDEOS_CONEXION = 45;

// Switches the browser's adapter `tarjeta` on for a session, protecting the main connection
// `principal`: never with the main adapter offline, and never leaving the system routed
// through the browser's adapter. Answers that adapter once it is connected. Blocks while the
// elevated task runs and the adapter connects (a minute or more at worst); holds no lock.
Resultado<Tarjeta> encender_tarjeta(Sistema& sistema, Reloj& reloj, const std::string& principal,
                                    const std::string& tarjeta);

}  // namespace duvanta
