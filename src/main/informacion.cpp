/*
 * Answers the two informational switches: it recognises them among the arguments and builds the
 * text to print. ejecutar_programa asks here before it looks at any other mode, and does the
 * printing and the choice of exit status itself.
 */
#include "main/informacion.hpp"

#include <algorithm>

#include "lib/version.hpp"

namespace duvanta {

std::string texto_version(bool instalada) {
  std::string texto = "Duvanta " + std::string(VERSION) + "\n";
  if (instalada) texto += std::string(TEXTO_COPIA_INSTALADA) + "\n";
  return texto;
}

// The exit codes listed here are the ones ejecutar_programa returns, so both must change together.
std::string texto_ayuda() {
  return "Uso: duvanta [--version | --help | --encender | --apagar | --ajustar]\n"
         "\n"
         "Sin argumentos abre la ventana de Duvanta, o trae al frente la que ya está abierta.\n"
         "\n"
         "  --version   muestra la versión y termina\n"
         "  --help      muestra esta ayuda y termina\n"
         "  --encender  enciende la tarjeta del navegador\n"
         "  --apagar    apaga la tarjeta del navegador\n"
         "  --ajustar   deja la conexión principal como la de todo el equipo\n"
         "\n"
         "Los tres últimos los usa el propio programa, con permiso de administrador, para\n"
         "cambiar las tarjetas elegidas en la ventana. Cada modo se pide como único argumento.\n"
         "\n"
         "Ajustes: $XDG_CONFIG_HOME/Duvanta (o ~/.config/Duvanta).\n"
         "\n"
         "Códigos de salida: 0 bien; 1 un modo no pudo hacer su trabajo; 2 argumentos no\n"
         "válidos; 101 la ventana no pudo abrirse.\n";
}

Resultado<std::optional<Informacion>> elegir_informacion(std::span<const std::string> argumentos) {
  std::optional<Informacion> elegida;
  if (std::ranges::find(argumentos, "--help") != argumentos.end()) elegida = Informacion::ayuda;
  if (std::ranges::find(argumentos, "--version") != argumentos.end()) elegida = Informacion::version;
  // Both switches together, or one given twice, also fail here, so the order of the two searches
  // above never decides the result. An empty optional is a success and means the program should
  // carry on with its other modes.
  if (elegida && argumentos.size() != 1) return fallo(std::string(TEXTO_UNA_SOLA_CONSULTA));
  return elegida;
}

}  // namespace duvanta
