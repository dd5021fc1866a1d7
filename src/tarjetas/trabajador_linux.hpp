#pragma once
#include <chrono>

#include "lib/carpeta_ajustes.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Root's lock file: one worker run at a time, each waiting for the one before.
inline constexpr const char* CERROJO_TRABAJADOR = "/run/duvanta-tarjetas.lock";
// The longest a whole run may take, waiting for the lock included; after that the process
// ends (SIGALRM).
inline constexpr std::chrono::seconds LIMITE_TRABAJADOR{120};
// The longest one child of a run may take before it is stopped.
inline constexpr std::chrono::seconds LIMITE_HIJO{30};

// The start of a worker run on Linux. Bounds the run. A worker started through pkexec
// (PKEXEC_UID, running as root) goes on when it is the package's worker (del_paquete), else
// only for a user the record beside its own program names (see consintio). A worker that runs as root then takes the lock, held until the
// process ends.
Resultado<void> reservar_trabajador_linux(const LeerEntorno& entorno);

}  // namespace duvanta
