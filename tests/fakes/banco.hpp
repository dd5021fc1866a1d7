#pragma once
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "aplicacion/contexto.hpp"

namespace duvanta::prueba {

// A command context made of fakes: a scripted system whose settings folder is fresh (and
// not created yet), the program's settings on it, the shared state, a recording shell and a
// fake clock.
template <class S = SistemaGuionizado>
struct Banco {
  CarpetaTemporal tmp;
  S sistema{tmp.ruta / "Duvanta"};
  Ajustes ajustes{sistema.carpeta};
  EstadoCompartido estado;
  ShellGrabador shell;
  RelojFalso reloj;
  Contexto ctx{sistema, ajustes, estado, shell, reloj};

  // The settings as if the user had chosen them: in the file and in memory.
  void guardar(const Config& c) {
    guardar_config(sistema.carpeta, c);
    (void)ajustes.cambiar([&](Config& m) { m = c; });
  }
  Config leer() { return cargar_config(sistema.carpeta); }
};

}  // namespace duvanta::prueba
