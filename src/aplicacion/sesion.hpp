#pragma once
#include "aplicacion/estado.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// When stopping a session switches the browser's adapter off.
enum class Apagado {
  siempre,        // the page's "Parar" and an update
  con_navegador,  // closing the window: only when the session had launched a browser
};

// Takes the session out of the state and stops its proxy, then (without the lock) closes
// the launched browser and starts "apagar". Failures of the close or the task are ignored;
// a broken state lock answers its text and touches nothing.
Resultado<void> detener_sesion(EstadoCompartido& estado, Sistema& sistema,
                               Apagado apagado = Apagado::siempre);

}  // namespace duvanta
