/*
 * Admits a worker run before it touches anything: time limit first, then consent, then the lock.
 * The lock comes last so that a refused caller never makes others wait, and a run without root
 * needs neither of the two checks.
 */
#include "tarjetas/trabajador_linux.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "lib/posix.hpp"
#include "lib/utf8.hpp"
#include "tarjetas/ajustes_usuario_linux.hpp"
#include "tarjetas/polkit_linux.hpp"

namespace duvanta {
namespace {

std::string texto_sin_consentimiento(const std::string& nombre) {
  return "El usuario «" + nombre + "» no dio su permiso para cambiar las tarjetas de red en este equipo.";
}

Resultado<void> bloquear() {
  // Never closed: the process's end releases it.
  static int fd = -1;
  // A second call must not open the file again: flock treats a new open as another owner, and the
  // process would wait for itself.
  if (fd >= 0) return {};
  Descriptor d(open(CERROJO_TRABAJADOR, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  // Together with O_NOFOLLOW, this accepts only a regular file owned by root, not a link or a file
  // another user put there.
  if (!d.valido() || fstat(d.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0)
    return fallo(std::string("No pude usar el cerrojo «") + CERROJO_TRABAJADOR + "»: " + texto_errno(errno));
  // Waits while another run holds the lock; a signal that is handled only restarts the wait.
  while (flock(d.fd(), LOCK_EX) != 0)
    if (errno != EINTR)
      return fallo(std::string("No pude usar el cerrojo «") + CERROJO_TRABAJADOR + "»: " + texto_errno(errno));
  fd = d.soltar();
  return {};
}

}  // namespace

Resultado<void> reservar_trabajador_linux(const LeerEntorno& entorno) {
  // Set before the lock is requested, so time spent waiting for it counts too.
  alarm(static_cast<unsigned>(LIMITE_TRABAJADOR.count()));
  if (geteuid() != 0) return {};
  // Without PKEXEC_UID, root started the worker directly and no consent is looked up.
  if (const auto pedido = entorno("PKEXEC_UID"); pedido && !pedido->empty()) {
    const auto usuario = usuario_invocante(entorno);
    if (!usuario) return fallo("No sé para qué usuario actúo (PKEXEC_UID «" + utf8_con_reemplazo(*pedido) + "»).");
    std::error_code ec;
    const auto programa = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The package's worker serves whoever polkit let through; a consent's copy only the
    // users its record names.
    if (ec || !(del_paquete(RutasElevacion{}, programa) || consintio(programa.parent_path(), usuario->uid)))
      return fallo(texto_sin_consentimiento(usuario->nombre));
  }
  return bloquear();
}

}  // namespace duvanta
