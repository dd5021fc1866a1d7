#include <string>
#include <vector>

#include "actualizacion/limpiar_actualizacion.hpp"
#include "bandeja/shell_arranque.hpp"
#include "lib/cola_trabajos.hpp"
#include "lib/proceso.hpp"
#include "main/arranque.hpp"
#include "main/copia_unica.hpp"
#include "plataforma/sistema_actual.hpp"

namespace {

// The program's blocking work: the page's commands and the start-up work. More at once than
// this wait their turn; an idle thread ends after a while.
constexpr size_t HILOS_TRABAJO = 16;
constexpr auto OCIO_TRABAJO = std::chrono::seconds(30);

}  // namespace

int main(int argc, char** argv) {
  using namespace duvanta;
  preparar_proceso();
  // Arguments are compared as bytes; one that is not valid text can never equal a switch.
  std::vector<std::string> argumentos(argv + (argc > 0 ? 1 : 0), argv + argc);
  Sistema& sistema = sistema_actual();
  // Outlives the shell, which stops it before what its jobs use goes.
  ColaTrabajos trabajos(HILOS_TRABAJO, OCIO_TRABAJO);
  Arranque arranque{
      .sistema = sistema,
      .ejecutar_shell = [&](Ajustes& ajustes) { return ejecutar_shell(argc, argv, sistema, ajustes, trabajos); },
      .limpiar_actualizacion = [&] { limpiar_actualizacion(sistema); },
      .atender_modo = atender_modo_actual,
      .en_segundo_plano = [&](std::function<void()> f) { (void)trabajos.encargar(std::move(f)); },
      .tomar_copia_unica =
          [&] { return tomar_copia_unica(carpetas_copia_unica(leer_entorno_real, sistema.carpeta_ajustes())); },
      .entregar = [] { return entregar_a_copia_abierta(); },
      .avisar = mostrar_aviso_de_arranque,
  };
  return ejecutar_programa(argumentos, arranque);
}
