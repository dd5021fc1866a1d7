#pragma once
#include <chrono>

#include <functional>

#include "lib/carpeta_ajustes.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "lib/trabajador/trabajador.hpp"
#include "tarjetas/sesiones_root_linux.hpp"

namespace duvanta {

// Root's lock file: one worker run at a time, each waiting for the one before.
inline constexpr const char* CERROJO_TRABAJADOR = "/run/duvanta-tarjetas.lock";
// The longest a whole run may take, waiting for the lock included; after that the process
// ends (SIGALRM).
inline constexpr std::chrono::seconds LIMITE_TRABAJADOR{120};
// The longest one child of a run may take before it is stopped.
inline constexpr std::chrono::seconds LIMITE_HIJO{30};

inline constexpr const char* TEXTO_SIN_QUIEN_ESPERE =
    "El programa dejó de esperar este cambio mientras esperaba a otro; no cambié nada.";

// The start of a worker run on Linux. Bounds the run. A worker started through pkexec
// (PKEXEC_UID, running as root) goes on when it is the package's worker (del_paquete), else
// only for a user the record beside its own program names (see consintio). A worker that
// runs as root then takes the lock, held until the process ends; when another run holds
// it, `en_espera` is called before it waits.
Resultado<void> reservar_trabajador_linux(const LeerEntorno& entorno, const std::function<void()>& en_espera = {});

// The worker's steps on Linux: the start above (the wait said on standard output; after a
// wait, nothing when nobody reads that output any more: TEXTO_SIN_QUIEN_ESPERE), only
// the adapters its own inventory lists by valid names, and the change of cambio_linux.hpp
// (NetworkManager through its bus where it manages a device, iproute2 otherwise), each
// child bounded by LIMITE_HIJO.
class TrabajadorLinux : public Trabajador {
 public:
  // `carpeta_sesiones`: root's record of the users' sessions (sesiones_root_linux.hpp).
  TrabajadorLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
                  std::filesystem::path carpeta_sesiones = CARPETA_SESIONES_ROOT)
      : ejecutor_(ejecutor), reloj_(reloj), entorno_(std::move(entorno)), carpeta_sesiones_(std::move(carpeta_sesiones)) {}
  Resultado<void> reservar() override;
  Resultado<Config> revisar(const Config& config) override;
  Resultado<void> cambiar(Modo modo, const Config& config) override;

 private:
  Ejecutor& ejecutor_;
  Reloj& reloj_;
  LeerEntorno entorno_;
  std::filesystem::path carpeta_sesiones_;
};

// The worker's whole run on Linux as the program starts it: the request on standard input,
// the answer on standard output (see servir_peticion). Answers the exit status.
int servir_trabajador_linux(Modo modo, const LeerEntorno& entorno);

}  // namespace duvanta
