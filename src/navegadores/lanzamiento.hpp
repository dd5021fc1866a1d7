#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/resultado.hpp"

namespace duvanta {

// Starts an ordinary, visible child process with the program's environment and working
// folder, and a detached thread that reaps it when it ends. The child is tied to the
// program's life: it is killed when the program ends, also by a crash or a kill (Linux: a
// parent-death signal; Windows: a job object that kills on close). Answers its process id or
// the system's error text.
Resultado<uint32_t> lanzar_proceso_visible(const std::filesystem::path& programa,
                                           const std::vector<std::string>& argumentos);

// How a Sistema starts browsers: lanzar_proceso_visible unless a test wraps it (headless
// arguments, a lab page, a program that vanishes).
using Lanzador = std::function<Resultado<uint32_t>(const std::filesystem::path& programa,
                                                   const std::vector<std::string>& argumentos)>;

}  // namespace duvanta
