#pragma once
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string_view>

#include "lib/parada.hpp"
#include "lib/resultado.hpp"
#include "proxy/limites_proxy.hpp"
#include "proxy/ruta_proxy.hpp"
#include "proxy/trafico.hpp"

namespace duvanta {

// Handle of a running proxy. The pieces are shared with the accept thread and every
// connection, so relaying connections keep them alive after the handle is gone. Dropping
// the handle stops the proxy.
struct ProxyLocal {
  std::shared_ptr<RutaCompartida> ruta = std::make_shared<RutaCompartida>();
  // The stop: polled by the listener, waited on by the route refresher.
  std::shared_ptr<Parada> parada = std::make_shared<Parada>();
  std::shared_ptr<std::atomic<uint64_t>> conexiones = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<Trafico> datos = std::make_shared<Trafico>();
  uint16_t puerto = 0;
  // Ready once the accept thread has closed the listening socket after a stop.
  std::shared_future<void> escucha_cerrada;
  // Ready once the route refresher has ended.
  std::shared_future<void> refresco_terminado;

  ProxyLocal() = default;
  ProxyLocal(const ProxyLocal&) = delete;
  ProxyLocal& operator=(const ProxyLocal&) = delete;
  ~ProxyLocal() { detener(); }

  // Asks the stop and waits until the listening socket is closed and the route refresher
  // has ended. Tunnels already relaying run on until their peers close.
  void detener() {
    parada->pedir();
    if (escucha_cerrada.valid()) escucha_cerrada.wait();
    if (refresco_terminado.valid()) refresco_terminado.wait();
  }
  bool detenido() const { return parada->pedida(); }
};

inline constexpr uint16_t PRIMER_PUERTO_PROXY = 10808;
inline constexpr uint16_t ULTIMO_PUERTO_PROXY = 10827;
inline constexpr std::string_view TEXTO_SIN_PUERTO =
    "Otro programa ocupa los puertos 10808 a 10827; no puedo abrir el proxy.";
static_assert(PRIMER_PUERTO_PROXY == 10808 && ULTIMO_PUERTO_PROXY == 10827, "TEXTO_SIN_PUERTO names the range");

// Listens on the first free loopback port of the range and starts the accept thread.
Resultado<std::shared_ptr<ProxyLocal>> iniciar_proxy(RutaProxy ruta, LimitesProxy limites = {});

}  // namespace duvanta
