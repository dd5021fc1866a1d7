#include <string>
#include <vector>

#include "actualizacion/limpiar_actualizacion.hpp"
#include "bandeja/shell_arranque.hpp"
#include "lib/proceso.hpp"
#include "main/arranque.hpp"
#include "main/copia_unica.hpp"
#include "plataforma/sistema_actual.hpp"

int main(int argc, char** argv) {
  using namespace duvanta;
  preparar_proceso();
  // Arguments are compared as bytes; one that is not valid text can never equal a switch.
  std::vector<std::string> argumentos(argv + (argc > 0 ? 1 : 0), argv + argc);
  Sistema& sistema = sistema_actual();
  Arranque arranque{
      .sistema = sistema,
      .ejecutar_shell = [&](Ajustes& ajustes) { return ejecutar_shell(argc, argv, sistema, ajustes); },
      .limpiar_actualizacion = [&] { limpiar_actualizacion(sistema); },
      .atender_modo = atender_modo_actual,
      .tomar_copia_unica =
          [&] { return tomar_copia_unica(carpetas_copia_unica(leer_entorno_real, sistema.carpeta_ajustes())); },
      .entregar = [] { return entregar_a_copia_abierta(); },
      .avisar = mostrar_aviso_de_arranque,
  };
  return ejecutar_programa(argumentos, arranque);
}
