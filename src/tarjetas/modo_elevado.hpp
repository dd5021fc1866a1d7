#pragma once
#include "lib/modo.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// The elevated worker: one switch mode, then back to the caller, which exits with 0.
// Nothing happens while no browser adapter is chosen, nor when the main and the browser's
// adapter are the same one (the refusal goes to standard error). After "encender" and "ajustar" the
// adapters given fixed metrics are recorded in `ajustadas`, whatever the system change did.
void ejecutar_modo(Sistema& sistema, Modo modo);

}  // namespace duvanta
