#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "lib/carpeta_ajustes.hpp"
#include "lib/config.hpp"

namespace duvanta {

// The user for whom an elevated worker acts: the one pkexec names in PKEXEC_UID.
struct UsuarioInvocante {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string nombre;
  std::filesystem::path carpeta_ajustes;  // HOME/.config/Duvanta
};

// Only a worker that runs as root and was started through pkexec acts for another user.
std::optional<UsuarioInvocante> usuario_invocante(const LeerEntorno& entorno);

// The settings file read and written with the user's identity (effective ids and groups
// switched for the file work), never through a symbolic link at the file itself. Without a
// user, with this process's own identity. Reading answers the empty Config on any failure;
// writing ignores failures.
Config cargar_config_como(const std::optional<UsuarioInvocante>& usuario,
                          const std::filesystem::path& carpeta);
void guardar_config_como(const std::optional<UsuarioInvocante>& usuario,
                         const std::filesystem::path& carpeta, const Config& config);

}  // namespace duvanta
