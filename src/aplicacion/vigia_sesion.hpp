#pragma once
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "aplicacion/estado.hpp"
#include "lib/shell.hpp"
#include "proxy/avisos_red.hpp"

namespace duvanta {

// What the desktop is told when a running session loses or gets back its way out.
struct AvisoEscritorio {
  std::string titulo;
  std::string texto;
  bool operator==(const AvisoEscritorio&) const = default;
};

// One look at the session: `vista` is whether it could go out at the last look (none while
// stopped). A running session that lost its way out, or got it back, answers its notice.
std::optional<AvisoEscritorio> cambio_de_salida(std::optional<bool>& vista, bool activo, bool salida,
                                                const std::string& tarjeta);

// One look at whether a session runs: a session that was running and ends without a stop
// being asked answers its notice.
std::optional<AvisoEscritorio> fin_de_sesion(bool& estaba_activa, bool activa, bool parada_pedida);

// On a thread of its own while the window lives: a change of the system's links, addresses
// or routes is sent to the page as "tarjeta-cambiada" (so it lists the adapters again), and a
// session that loses or gets back its way out, or ends by itself, is told to the desktop. Looks at least every
// `periodo`. Its destruction wakes the thread and waits for it.
class VigiaSesion {
 public:
  VigiaSesion(EstadoCompartido& estado, Shell& shell, std::chrono::milliseconds periodo = std::chrono::seconds(2));
  ~VigiaSesion();
  VigiaSesion(const VigiaSesion&) = delete;
  VigiaSesion& operator=(const VigiaSesion&) = delete;

 private:
  void bucle();

  EstadoCompartido& estado_;
  Shell& shell_;
  std::chrono::milliseconds periodo_;
  AvisosRed avisos_;
  std::atomic<bool> fin_{false};
  std::thread hilo_;
};

}  // namespace duvanta
