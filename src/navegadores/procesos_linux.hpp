#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/reloj.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

// Linux: every process of this user but this one whose arguments in /proc hold one of the
// profile arguments (lleva_perfil over `rutas`), in pid order. Reads files only: cheap enough
// for the status poll.
std::vector<ProcesoPerfil> procesos_de_perfiles(const std::vector<std::string>& rutas);

// Sends `senal` to `pid` only while it is still such a process: through a pidfd opened
// first, with the process's arguments and owner checked after it, so a pid that was reused
// in between is never hit. False when nothing was sent.
bool senalar_proceso_de_perfiles(uint32_t pid, int senal, const std::vector<std::string>& rutas);

// Sends a signal; senalar_proceso_de_perfiles unless a test listens in.
using EnviarSenal = std::function<void(uint32_t pid, int senal)>;

// SIGTERM to the main processes, then SIGKILL to all that remain.
void cerrar_perfiles(const std::vector<std::string>& rutas, Reloj& reloj, const EnviarSenal& enviar = {});

}  // namespace duvanta
