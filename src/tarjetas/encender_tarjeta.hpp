#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"
#include "lib/tarjeta.hpp"
#include "lib/trabajador/peticion.hpp"

namespace duvanta {

// The error that asks the page for the one-time administrator permission.
inline constexpr std::string_view CODIGO_PREPARAR = "PREPARAR";


// A settings file (edited by hand) that names one adapter for both roles: switching the
// browser's adapter would switch the main connection.
std::string texto_misma_tarjeta(const std::string& nombre);

// Number of inventories, one second apart, that wait for the browser's adapter to connect.
inline constexpr int SONDEOS_CONEXION = 45;

// A session's routing that the system does not show after the switch-on is asked for again
// this many times; after each request it is read back up to SONDEOS_SALIDA times,
// PASO_SALIDA apart.
inline constexpr int REPARACIONES_SALIDA = 3;
inline constexpr int SONDEOS_SALIDA = 20;
inline constexpr std::chrono::milliseconds PASO_SALIDA{250};

// The start refused because the system would not take the session's routing.
std::string texto_salida_incompleta(const std::string& tarjeta, const RevisionSalida& revision);

// The step a switch-on is in, for the page's progress line.
enum class PasoEncendido {
  encender,   // asking the system (or the worker) to switch it on and set its priorities
  direccion,  // waiting for its address and gateway
  ruta,       // checking (and repairing) its metrics, source rules and table
};

// Given up by the user while it waited ("Cancelar"): the adapter is left as a stop leaves it.
inline constexpr std::string_view TEXTO_INICIO_CANCELADO = "Cancelaste el inicio; la tarjeta quedó como estaba al parar.";

// What a switch-on reports while it runs, and how it is given up. Both optional.
struct AvanceEncendido {
  std::function<void(PasoEncendido)> paso;  // a step begins
  std::function<bool()> cancelado;          // asked between steps and before every poll
  std::function<void()> al_encender;        // just before it switches an adapter that was off on
};

// Switches the browser's adapter `tarjeta` on for a session, protecting the main connection
// `principal`: never with the main adapter offline, and never leaving the system routed
// through the browser's adapter. Answers that adapter once it is connected. Blocks while the
// elevated task runs and the adapter connects (a minute or more at worst); holds no lock.
// Given up through `avance.cancelado`, it switches the adapter off and fails with
// TEXTO_INICIO_CANCELADO.
Resultado<Tarjeta> encender_tarjeta(Sistema& sistema, Reloj& reloj, const std::string& principal,
                                    const std::string& tarjeta, const AvanceEncendido& avance = {});

}  // namespace duvanta
