// Build tool, not part of the program: prints the polkit policy the package installs for its
// worker at the path given (the program's own text, so the package and the program agree).
#include <iostream>

#include "tarjetas/polkit_linux.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: duvanta_politica RUTA_DEL_TRABAJADOR\n";
    return 2;
  }
  std::cout << duvanta::politica_polkit(argv[1], duvanta::ACCIONES_PAQUETE);
  return 0;
}
