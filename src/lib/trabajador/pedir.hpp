#pragma once
#include <functional>

#include "lib/trabajador/lanzador.hpp"
#include "lib/trabajador/peticion.hpp"

namespace duvanta {

// The program's one call: runs the worker `orden` names with `peticion` on its standard
// input and answers what the worker answered on its standard output; when it answered
// nothing, how it ended: TEXTO_SIN_PERMISO (pkexec refused), texto_detenido (killed), its
// last line on standard error, TEXTO_OTRA_CORRIDA (still waiting for another run when the
// wait ended), TEXTO_SIN_TERMINAR.
Resultado<RespuestaTrabajador> pedir_al_trabajador(OrdenHijo orden, const PeticionTrabajador& peticion);

// The worker's side, one run: reads the request from `entrada` to its end, refuses one
// that is not valid or not for `modo` (the mode polkit authorised), else answers with
// `atender`; writes the answer as one line on `salida` and an error also on `errores`.
// Answers the exit status: 0, or 1 for an error.
int servir_peticion(Modo modo, int entrada, int salida, int errores,
                    const std::function<Resultado<RespuestaTrabajador>(const PeticionTrabajador&)>& atender);

// The worker's note that it waits for another run, on `salida`.
void avisar_espera(int salida);

}  // namespace duvanta
