#pragma once
#include <filesystem>
#include <vector>

#include "lib/carpeta_ajustes.hpp"

namespace duvanta {

inline constexpr const char* TEXTO_OTRA_COPIA =
    "Duvanta ya está abierto para este usuario en otra sesión; usa esa ventana. Esta copia no cambia nada.";

// The folders whose lock keeps one copy per user: the user's runtime folder
// ($XDG_RUNTIME_DIR, when it is an absolute path) and the settings folder, which every
// session of the user shares.
std::vector<std::filesystem::path> carpetas_copia_unica(const LeerEntorno& entorno,
                                                        const std::filesystem::path& ajustes);

// Takes the lock on "duvanta.lock" in each of `carpetas` (the folder made, owner only, when
// missing) and keeps it until the process ends; the lock is never inherited by children.
// False when another process holds one of them. A folder where no lock file can be made
// costs only its guard.
bool tomar_copia_unica(const std::vector<std::filesystem::path>& carpetas);

}  // namespace duvanta
