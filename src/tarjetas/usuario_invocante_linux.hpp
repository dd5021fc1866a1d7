#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

#include "lib/carpeta_ajustes.hpp"

namespace duvanta {

// The user for whom an elevated worker acts: the one pkexec names in PKEXEC_UID.
struct UsuarioInvocante {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string nombre;
};

// Only a worker that runs as root and was started through pkexec acts for another user.
std::optional<UsuarioInvocante> usuario_invocante(const LeerEntorno& entorno);

}  // namespace duvanta
