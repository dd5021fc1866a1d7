#include "main/arranque.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

#include "actualizacion/actualizacion.hpp"
#include "actualizacion/sistema_actualizacion.hpp"
#include "lib/carpeta_ajustes.hpp"
#include "lib/carpeta_privada.hpp"
#include "lib/config.hpp"
#include "lib/modo.hpp"
#include "main/copia_unica.hpp"
#include "main/informacion.hpp"

namespace duvanta {

void reajuste_inicial(Sistema& sistema, const Config& config) {
  try {
    if (!config.principal.empty() && !config.tarjeta.empty() && sistema.tareas_listas())
      sistema.tarea_elevada(Modo::ajustar);
  } catch (...) {
  }
}

int ejecutar_programa(std::span<const std::string> argumentos, Arranque& arranque) {
  const auto informacion = elegir_informacion(argumentos);
  if (!informacion) {
    std::cerr << informacion.error() << std::endl;
    return 2;
  }
  if (*informacion) {
    std::cout << (**informacion == Informacion::version
                      ? texto_version(copia_instalada(arranque.sistema.ruta_ejecutable()))
                      : texto_ayuda())
              << std::flush;
    return 0;
  }
  // The package's installing step, as polkit authorises it: the switch alone.
  if (std::ranges::find(argumentos, INTERRUPTOR_INSTALAR_ACTUALIZACION) != argumentos.end()) {
    if (argumentos.size() == 1) return modo_instalar_actualizacion();
    std::cerr << TEXTO_INSTALAR_SOLO << std::endl;
    return 2;
  }
  const auto modo = elegir_modo(argumentos);
  if (!modo) {
    // A switch with anything beside it is not a request polkit could have authorised as such.
    std::cerr << modo.error() << std::endl;
    return 2;
  }
  if (*modo) {
    // The worker's outcome goes back to the program that waits for it.
    try {
      return arranque.atender_modo(**modo);
    } catch (...) {
      std::cerr << "El cambio de tarjetas terminó de forma inesperada." << std::endl;
      return 1;
    }
  }

  const auto carpeta = arranque.sistema.carpeta_ajustes();
  if (carpeta.empty()) {
    std::cerr << "error al iniciar Duvanta: " << TEXTO_SIN_CARPETA_PERSONAL << std::endl;
    return 1;
  }
  // One copy per user: a second one switches nothing, not even the re-adjustment.
  if (!arranque.tomar_copia_unica()) {
    if (arranque.entregar()) return 0;
    std::cerr << TEXTO_OTRA_COPIA << std::endl;
    arranque.avisar(TEXTO_OTRA_COPIA);
    return 1;
  }
  // The settings and the browser's profiles: the user's alone.
  if (auto privada = carpeta_privada(carpeta); !privada) {
    std::cerr << "error al iniciar Duvanta: " << privada.error() << std::endl;
    return 1;
  }
  // A browser of our profiles that outlived a killed copy would still send everything to
  // a port nobody holds now.
  try {
    if (!arranque.sistema.procesos_del_perfil().empty()) arranque.sistema.cerrar_navegador();
  } catch (...) {
  }

  // Loaded once, before anything reads it. Never destroyed: detached threads of a session
  // may still use it while the process exits. Kept on a list that lives as long, so it is
  // never taken for a leak.
  static auto& vivos = *new std::vector<Ajustes*>;
  Ajustes& ajustes = *vivos.emplace_back(new Ajustes(carpeta));
  arranque.sistema.usar_eleccion(&ajustes);
  arranque.en_segundo_plano(
      [&sistema = arranque.sistema, config = ajustes.leer()] { reajuste_inicial(sistema, config); });
  try {
    arranque.limpiar_actualizacion();
  } catch (...) {
  }
  if (auto ejecutado = arranque.ejecutar_shell(ajustes); !ejecutado) {
    std::cerr << "error al iniciar Duvanta: " << ejecutado.error() << std::endl;
    return 101;
  }
  return 0;
}

}  // namespace duvanta
