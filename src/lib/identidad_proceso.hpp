#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "lib/proceso.hpp"

namespace duvanta {

// What each system gives of a process's identity (identidad_proceso_linux / _windows).
// This process's id.
uint32_t pid_propio();
// When the process with id `pid` started, in the system's own count; nothing when none runs.
std::optional<uint64_t> inicio_de_proceso(uint32_t pid);
// The same text all through one boot of the system, another after the next.
std::string id_arranque();

}  // namespace duvanta
