#pragma once
#include "lib/resultado.hpp"
#include "lib/trabajador/peticion.hpp"
#include "lib/trabajador/trabajador.hpp"

namespace duvanta {

// The elevated worker: one switch mode on the choices it was given, once the system lets
// the run start. Nothing happens while no browser adapter is chosen. A main adapter that is
// also the browser's, choices the system refuses and a change the system refused answer an
// error. After "encender" and "ajustar" the answer names the adapters given fixed metrics.
Resultado<RespuestaTrabajador> ejecutar_modo(Trabajador& trabajador, const PeticionTrabajador& peticion);

}  // namespace duvanta
