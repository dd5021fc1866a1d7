#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "lib/custodia.hpp"
#include "proxy/proxy_local.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

// A start under way: the switch-on's step, since when it runs, and its give-up flag.
struct InicioEnCurso {
  PasoEncendido paso = PasoEncendido::encender;
  std::chrono::steady_clock::time_point desde;
  std::shared_ptr<std::atomic<bool>> cancelar = std::make_shared<std::atomic<bool>>(false);
};

// One ended session: start and end (seconds since 1970, UTC), the adapter, the public
// address last found through it ("" when none) and the bytes relayed: both directions
// together, and each apart (sent by the browser, received by it) where known; records kept
// before the directions were counted apart have the total alone.
struct SesionTerminada {
  int64_t inicio = 0;
  int64_t fin = 0;
  std::string tarjeta;
  std::string ip;
  uint64_t datos = 0;
  std::optional<uint64_t> enviados;
  std::optional<uint64_t> recibidos;
  bool operator==(const SesionTerminada&) const = default;
};

// What exists only while the program runs.
struct Estado {
  std::string tarjeta;                     // adapter of the last session that started a proxy
  std::optional<uint32_t> navegador_pid;   // browser launched by the session
  std::shared_ptr<ProxyLocal> proxy;       // the running proxy; present exactly while running
  std::shared_future<void> puesta_en_orden;  // the start-up switch-off, when one was started
  std::optional<InicioEnCurso> inicio;     // while `iniciar` runs
  std::string paso_prueba;                 // the connection test's step under way; "" when none
  bool parada_pedida = false;              // the running session's stop was asked for (Parar)
  std::chrono::system_clock::time_point inicio_sesion;  // when the running proxy started
  std::string ip_publica;                  // the running session's public address, once found
  std::optional<SesionTerminada> ultima_sesion;  // the last session, until the next start
};

// The one Estado of the process behind one lock.
using EstadoCompartido = Custodia<Estado>;

// The program's state. Never destroyed: detached threads started by a session may still
// run while the process exits.
EstadoCompartido& estado_proceso();

}  // namespace duvanta
