#include "bandeja/comun/cableado.hpp"

#include <cstdio>
#include <cstdlib>

#include "aplicacion/sesion.hpp"
#include "lib/reloj.hpp"

namespace duvanta {

Cableado::Cableado(Sistema& sistema, Ajustes& ajustes, Shell& shell, Puente::AlPrincipal al_principal)
    : contexto_{sistema, ajustes, estado_proceso(), shell, reloj_real()}, puente_(contexto_, std::move(al_principal)) {}

void Cableado::ventana_destruida() {
  (void)detener_sesion(contexto_.estado, contexto_.sistema, Apagado::con_navegador);
}

void Cableado::terminar() {
  if (puente_.terminar()) return;
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace duvanta
