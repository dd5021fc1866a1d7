#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "lib/reloj.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

// Linux: every process of this user but this one whose /proc command line holds `marca`,
// letter case ignored, in pid order. Reads files only: cheap enough for the status poll.
std::vector<ProcesoPerfil> procesos_con_marca(std::string_view marca);

// Sends a signal; ::kill unless a test listens in.
using EnviarSenal = std::function<void(uint32_t pid, int senal)>;
void enviar_senal_real(uint32_t pid, int senal);

// SIGTERM to the main processes, then SIGKILL to all that remain.
void cerrar_con_marca(std::string_view marca, Reloj& reloj,
                      const EnviarSenal& enviar = enviar_senal_real);

}  // namespace duvanta
