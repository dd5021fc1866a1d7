#pragma once
#include <filesystem>

#include "lib/resultado.hpp"

namespace duvanta {

// Makes `carpeta` (and its missing parents) and leaves it for its owner alone: POSIX mode
// 0700, also for a folder that already existed wider, when it is this user's (a folder of
// another user, or a symbolic link at `carpeta` itself, is an error). Windows: the folder
// is made; the user's profile folders already keep others out.
Resultado<void> carpeta_privada(const std::filesystem::path& carpeta);

}  // namespace duvanta
