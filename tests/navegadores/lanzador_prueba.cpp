// A program that launches one browser the program's way and then waits to be killed: the
// tests (Linux, and Windows under wine) kill it and look at what is left. The launch runs on a thread that ends before the
// pid is printed, as a session's threads do. Each argument after the program comes with a
// leading "+" that is dropped, so the launcher itself never looks like a browser of the
// profiles.
#include <chrono>
#include <iostream>
#include <thread>

#include "navegadores/lanzamiento.hpp"

int main(int argc, char** argv) {
  using namespace duvanta;
  if (argc < 2) {
    std::cerr << "uso: lanzador_prueba PROGRAMA [+ARGUMENTO...]\n";
    return 2;
  }
  std::vector<std::string> argumentos;
  for (int i = 2; i < argc; ++i) argumentos.emplace_back(argv[i][0] == '+' ? argv[i] + 1 : argv[i]);
  Resultado<uint32_t> pid = fallo("");
  std::thread([&] { pid = lanzar_proceso_visible(argv[1], argumentos); }).join();
  if (!pid) {
    std::cerr << pid.error() << std::endl;
    return 1;
  }
  std::cout << *pid << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
