#pragma once
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "aplicacion/contexto.hpp"

namespace duvanta::prueba {

// A command context made of fakes: a scripted system whose settings folder is fresh (and
// not created yet), the shared state, a recording shell and a fake clock.
template <class S = SistemaGuionizado>
struct Banco {
  CarpetaTemporal tmp;
  S sistema{tmp.ruta / "Duvanta"};
  EstadoCompartido estado;
  ShellGrabador shell;
  RelojFalso reloj;
  Contexto ctx{sistema, estado, shell, reloj};
};

}  // namespace duvanta::prueba
