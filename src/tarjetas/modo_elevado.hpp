#pragma once
#include "lib/modo.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// The elevated worker: one switch mode, once the system lets the run start. Nothing happens
// while no browser adapter is chosen. Settings that cannot be read, a main adapter that is
// also the browser's, and settings the system refuses answer an error and change nothing. After "encender" and "ajustar" the adapters given fixed metrics
// are recorded in `ajustadas`, whatever the system change did; a failed record is an error.
Resultado<void> ejecutar_modo(Sistema& sistema, Modo modo);

}  // namespace duvanta
