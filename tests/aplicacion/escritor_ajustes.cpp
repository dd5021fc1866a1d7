// A writer of the settings for the tests that kill writers mid-way: the program's way
// ("programa": the settings owner changes `navegador`) or the elevated worker's
// ("trabajador": `ajustadas` under the lock), N times in a row.
#include <cstdlib>
#include <iostream>
#include <string>

#include "aplicacion/ajustes.hpp"

int main(int argc, char** argv) {
  using namespace duvanta;
  if (argc != 4) {
    std::cerr << "uso: escritor_ajustes programa|trabajador CARPETA N\n";
    return 2;
  }
  const std::string modo = argv[1];
  const std::filesystem::path carpeta = argv[2];
  const int veces = std::atoi(argv[3]);
  if (modo == "programa") {
    Ajustes ajustes(carpeta);
    for (int i = 1; i <= veces; ++i)
      if (!ajustes.cambiar([&](Config& c) { c.navegador = "n" + std::to_string(i); })) return 1;
  } else if (modo == "trabajador") {
    for (int i = 1; i <= veces; ++i)
      if (!anotar_ajustadas(carpeta, {}, Config{}, {"a" + std::to_string(i)})) return 1;
  } else {
    return 2;
  }
  return 0;
}
