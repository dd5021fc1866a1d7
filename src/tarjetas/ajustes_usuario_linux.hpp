#pragma once
#include <sys/types.h>

#include <chrono>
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
// switched for the file work) in a folder that must be the user's own and not a link, its
// files never opened through a link. Without a user, with this process's own identity. See
// leer_config_trabajador and anotar_ajustadas.
Resultado<Config> cargar_config_como(const std::optional<UsuarioInvocante>& usuario,
                                     const std::filesystem::path& carpeta);
Resultado<void> anotar_ajustadas_como(const std::optional<UsuarioInvocante>& usuario,
                                      const std::filesystem::path& carpeta, const Config& leida,
                                      const std::vector<std::string>& ajustadas);

// The folder the program named on `fd` (see linea_carpeta.hpp): nothing for a terminal, for
// an input that ends or stays silent for `espera`; an error for anything but one valid line.
Resultado<std::optional<std::filesystem::path>> leer_carpeta_pedida(int fd, std::chrono::milliseconds espera);

}  // namespace duvanta
