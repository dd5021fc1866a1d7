/*
 * Turns the id pkexec leaves in PKEXEC_UID into an account of the user database; a process without
 * root, or an id malformed or unknown, gives no user.
 */
#include "tarjetas/usuario_invocante_linux.hpp"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <vector>

namespace duvanta {

std::optional<UsuarioInvocante> usuario_invocante(const LeerEntorno& entorno) {
  if (geteuid() != 0) return std::nullopt;
  auto texto = entorno("PKEXEC_UID");
  if (!texto || texto->empty()) return std::nullopt;
  uid_t uid = 0;
  auto [fin, error] = std::from_chars(texto->data(), texto->data() + texto->size(), uid);
  // Parsing must consume the whole text: "1000x" yields 1000 but stops early, so it is refused.
  if (error != std::errc() || fin != texto->data() + texto->size()) return std::nullopt;
  passwd pw{}, *hallado = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &hallado) != 0 || !hallado) return std::nullopt;
  return UsuarioInvocante{uid, pw.pw_gid, pw.pw_name};
}

}  // namespace duvanta
