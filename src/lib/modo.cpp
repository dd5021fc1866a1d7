/*
 * Turns command-line switches into modes by comparing each argument with "--" plus a mode's name,
 * so nombre_modo and MODOS together decide which switches exist.
 */
#include "lib/modo.hpp"

#include <algorithm>

namespace duvanta {

std::string_view nombre_modo(Modo modo) {
  switch (modo) {
    case Modo::encender:
      return "encender";
    case Modo::apagar:
      return "apagar";
    case Modo::ajustar:
      return "ajustar";
  }
  return "";
}

Resultado<std::optional<Modo>> elegir_modo(std::span<const std::string> argumentos) {
  std::optional<Modo> elegido;
  for (Modo modo : MODOS) {
    const std::string interruptor = "--" + std::string(nombre_modo(modo));
    if (std::ranges::find(argumentos, interruptor) != argumentos.end()) elegido = modo;
  }
  // {"--apagar", "x"} fails, as does the same switch given twice; {"x", "y"} passes as no mode.
  if (elegido && argumentos.size() != 1) return fallo(std::string(TEXTO_UN_SOLO_MODO));
  return elegido;
}

}  // namespace duvanta
