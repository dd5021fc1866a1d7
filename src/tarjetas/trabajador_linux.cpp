#include "tarjetas/trabajador_linux.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "lib/posix.hpp"
#include "lib/trabajador/pedir.hpp"
#include "tarjetas/permiso_red_linux.hpp"
#include "tarjetas/sesiones_root_linux.hpp"
#include "lib/utf8.hpp"
#include "tarjetas/cambio_linux.hpp"
#include "tarjetas/inventario_linux.hpp"
#include "tarjetas/modo_elevado.hpp"
#include "tarjetas/nm_linux.hpp"
#include "tarjetas/nombres_enlace.hpp"
#include "tarjetas/polkit_linux.hpp"
#include "tarjetas/usuario_invocante_linux.hpp"

namespace duvanta {
namespace {

std::string texto_sin_consentimiento(const std::string& nombre) {
  return "El usuario «" + nombre + "» no dio su permiso para cambiar las tarjetas de red en este equipo.";
}

Resultado<void> bloquear(const std::function<void()>& en_espera) {
  // Never closed: the process's end releases it.
  static int fd = -1;
  if (fd >= 0) return {};
  Descriptor d(open(CERROJO_TRABAJADOR, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  if (!d.valido() || fstat(d.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0)
    return fallo(std::string("No pude usar el cerrojo «") + CERROJO_TRABAJADOR + "»: " + texto_errno(errno));
  // Said once, when another run holds it.
  if (flock(d.fd(), LOCK_EX | LOCK_NB) == 0) {
    fd = d.soltar();
    return {};
  }
  if (errno == EWOULDBLOCK && en_espera) en_espera();
  while (flock(d.fd(), LOCK_EX) != 0)
    if (errno != EINTR)
      return fallo(std::string("No pude usar el cerrojo «") + CERROJO_TRABAJADOR + "»: " + texto_errno(errno));
  fd = d.soltar();
  return {};
}

}  // namespace

Resultado<void> reservar_trabajador_linux(const LeerEntorno& entorno, const std::function<void()>& en_espera) {
  alarm(static_cast<unsigned>(LIMITE_TRABAJADOR.count()));
  if (geteuid() != 0) return {};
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
  return bloquear(en_espera);
}

Resultado<void> TrabajadorLinux::reservar() {
  bool espero = false;
  auto reservado = reservar_trabajador_linux(entorno_, [&] {
    espero = true;
    avisar_espera(1);
  });
  // The program that asked stopped waiting while this run waited for another (it told the
  // user to try again): a change now would come unasked.
  if (reservado && espero && sin_lector(1)) return fallo(TEXTO_SIN_QUIEN_ESPERE);
  return reservado;
}

// Only the adapters this worker's own inventory lists, by valid names.
Resultado<Config> TrabajadorLinux::revisar(const Config& config) {
  return revisar_nombres(config, nombres_listados_linux(entorno_));
}

Resultado<void> TrabajadorLinux::cambiar(Modo modo, const Config& config) {
  // pkexec leaves a bare environment; the network tools live in the sbin folders.
  if (!entorno_("PATH")) setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 0);
  // Root may change what NetworkManager manages through it too; without it, iproute2.
  auto nm = ClienteNm::conectar();
  // For a user (through pkexec) the worker never does what NetworkManager's policy would not
  // let that user do: it asks polkit about the program that called it.
  if (nm && entorno_("PKEXEC_UID"))
    if (auto negada = negado_por_nm(*nm, config, [] { return permiso_red_de_proceso(static_cast<uint32_t>(getppid())); });
        !negada)
      return negada;
  // Nor does it take an adapter from another user's live session (adapters are named within
  // a network namespace: so are the records).
  const auto usuario = usuario_invocante(entorno_);
  struct stat red {};
  const auto sesiones =
      carpeta_sesiones_ / std::to_string(stat("/proc/self/ns/net", &red) == 0 ? static_cast<uint64_t>(red.st_ino) : 0);
  if (usuario)
    if (auto ajena = revisar_sesiones_ajenas(sesiones, config, usuario->uid); !ajena) return ajena;
  EjecutorConLimite limitado(ejecutor_, LIMITE_HIJO);
  auto hecho = ejecutar_cambio_linux(limitado, reloj_, modo, config, nm.get());
  if (usuario && hecho) {
    if (modo == Modo::encender)
      anotar_sesion_root(sesiones, config.tarjeta,
                         {usuario->uid, identidad_de(static_cast<uint32_t>(getppid())).value_or(IdentidadProceso{})});
    else if (modo == Modo::apagar)
      borrar_sesion_root(sesiones, config.tarjeta);
  }
  return hecho;
}

int servir_trabajador_linux(Modo modo, const LeerEntorno& entorno) {
  TrabajadorLinux trabajador(ejecutor_real(), reloj_real(), entorno);
  return servir_peticion(modo, 0, 1, 2, [&](const PeticionTrabajador& p) { return ejecutar_modo(trabajador, p); });
}

}  // namespace duvanta
