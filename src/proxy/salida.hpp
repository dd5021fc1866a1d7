#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lib/parada.hpp"
#include "lib/reloj.hpp"
#include "proxy/apreton.hpp"
#include "proxy/cache_dns.hpp"
#include "proxy/ipv4.hpp"
#include "proxy/limites_proxy.hpp"
#include "proxy/ruta_proxy.hpp"
#include "proxy/trafico.hpp"

namespace duvanta {

inline constexpr Ipv4 DNS_PUBLICO_1 = {1, 1, 1, 1};
inline constexpr Ipv4 DNS_PUBLICO_2 = {8, 8, 8, 8};

// The address of a name without asking the network: an IPv4 literal, or a live cache entry
// (nothing also for a name cached as not resolving).
std::optional<Ipv4> nombre_conocido(std::string_view nombre, CacheDns& cache, Reloj& reloj = reloj_real());

// Whether the route a lookup started with is still the proxy's; empty: always.
using RutaVigente = std::function<bool()>;

// Name to IPv4 address through the route's adapter and name servers, with the cache; its
// sockets are bound to the route's link as its connects are. Each server has 2.5 s to
// answer; what is not a reply to the query is ignored meanwhile, and a truncated reply is
// asked again over TCP from the same adapter. Gives up within a quarter of a second once
// `vigente` answers false: no answer can come by a link that is gone.
std::optional<Ipv4> resolver_nombre(std::string_view nombre, const RutaProxy& ruta, CacheDns& cache,
                                    Reloj& reloj = reloj_real(), const RutaVigente& vigente = {});

// The servers one lookup asks, in order: the route's, then the public ones; four at most.
std::vector<Ipv4> servidores_dns(const RutaProxy& ruta);

// An IPv4 TCP socket bound to `origen`, connected to destination:port within `espera`, left
// blocking; the caller owns it. The blocking connect of the connection threads (Windows:
// binding the address is the whole route there); Linux connects on its event loop.
std::expected<int, ErrorSalida> conectar_por_tarjeta(Ipv4 origen, Ipv4 destino, uint16_t puerto,
                                                    std::chrono::milliseconds espera);

// Index of the link that holds `ip`, or 0 (also where sockets are bound by address alone).
unsigned indice_de_enlace(Ipv4 ip);

// What a proxy's connections share with it.
struct PiezasProxy {
  std::shared_ptr<RutaCompartida> ruta;
  std::shared_ptr<CacheDns> cache;
  std::shared_ptr<Trafico> datos;
  std::shared_ptr<std::atomic<uint64_t>> conexiones;
  std::shared_ptr<Parada> parada;
  LimitesProxy limites;
};

// Serves the non-blocking listening socket `escucha` until the stop is asked: accepts, runs
// each connection's handshake and relays its tunnel. Then closes the listener and sets
// `cerrada`; tunnels and handshakes already under way go on. False when it could not start
// (the listener is left open).
bool servir_proxy(int escucha, PiezasProxy piezas, std::promise<void> cerrada);

// Relays both directions of an established tunnel, adding every byte written to `datos`
// (to the remote as sent, to the client as received),
// half-closing each destination when its source ends, until both have ended; then closes
// both sockets. A read or write error on either side closes both with a reset instead, and
// a tunnel one direction of which has ended is closed after `medio_cerrado` without a byte
// moved. `adelantados` (bytes the client sent behind its request) go to `remoto` first.
// Takes the sockets in every case; may return before the relay ends. False when it could not
// start (the sockets are closed).
bool relevar_tunel(int cliente, int remoto, std::vector<uint8_t> adelantados,
                   std::shared_ptr<Trafico> datos, std::chrono::milliseconds medio_cerrado);

// Resets every established tunnel of the proxy whose bytes `datos` counts, and fails its
// connects under way: the link its outgoing connections were bound to is gone, and they
// would only stall. Where tunnels run
// on threads of their own they end by their own errors instead.
void cortar_tuneles(const std::shared_ptr<Trafico>& datos);

}  // namespace duvanta
