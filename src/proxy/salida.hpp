#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/reloj.hpp"
#include "proxy/ipv4.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {

// Names found by one proxy, keyed by the name exactly as the client sent it.
struct CacheDns {
  struct Entrada {
    Ipv4 ip{};
    std::chrono::steady_clock::time_point hasta;
  };
  std::mutex m;
  std::unordered_map<std::string, Entrada> entradas;
};

inline constexpr Ipv4 DNS_PUBLICO_1 = {1, 1, 1, 1};
inline constexpr Ipv4 DNS_PUBLICO_2 = {8, 8, 8, 8};

// Name to IPv4 address through the route's adapter and name servers, with the cache.
std::optional<Ipv4> resolver_nombre(std::string_view nombre, const RutaProxy& ruta, CacheDns& cache,
                                    Reloj& reloj = reloj_real());

// The servers one lookup asks, in order: the route's, then the public ones; four at most.
std::vector<Ipv4> servidores_dns(const RutaProxy& ruta);

enum class FalloConexion {
  ligado,    // the socket could not be created or bound to the adapter
  conexion,  // the connect failed or timed out
};

// An IPv4 TCP socket bound to `origen` (and to the link that owns it), connected to
// destination:port within 12 seconds. The caller owns the descriptor.
std::expected<int, FalloConexion> conectar_por_tarjeta(Ipv4 origen, Ipv4 destino, uint16_t puerto);

// Copies from `origen` to `destino` until the source ends or either side fails, adding every
// byte written to `contador` right after its write.
void relevar(int origen, int destino, std::atomic<uint64_t>& contador);

// Name of the link that holds `ip`, or nothing.
std::optional<std::string> enlace_de_direccion(Ipv4 ip);

}  // namespace duvanta
