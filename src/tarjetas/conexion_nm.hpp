#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tarjetas/kernel_linux.hpp"

namespace duvanta {

// What one adapter is to the session.
enum class PapelNm { principal, navegador, otra };

// A route of ours in an IP setting of a NetworkManager connection (always in the source table).
struct RutaNm {
  std::string destino;  // "0.0.0.0" for a default route
  uint8_t largo = 0;
  std::string puerta;   // empty: on the link itself (or none, when unreachable)
  int64_t metrica = 0;
  bool inalcanzable = false;
  std::string origen;   // preferred source address; empty for none

  bool operator==(const RutaNm&) const = default;
};

// The part of a connection's IP settings the program owns: the IPv4 and IPv6 route metrics
// (-1: NetworkManager's default) and, in the source table, the IPv4 rules and routes.
struct AjustesNm {
  int64_t metrica_v4 = -1;
  int64_t metrica_v6 = -1;
  std::vector<ReglaKernel> reglas;
  std::vector<RutaNm> rutas;
  bool nunca_por_defecto = false;  // ipv4/ipv6 never-default: no default route in the main table

  bool operator==(const AjustesNm&) const = default;
};

// An IPv4 address of the device as NetworkManager reports it.
struct DireccionNm {
  std::string ip;
  uint8_t prefijo = 0;
};

// Whether an entry of a connection's source table has exactly a shape ajustes_nm gives its
// own: the rule of one address (priority PRIORIDAD_ORIGEN, from ADDRESS/32); a network route
// on the link with an address of it as source, the default route via a gateway or the last
// unreachable route. Any other entry there is the user's profile's and stays.
bool regla_nm_nuestra(const ReglaKernel& r);
bool ruta_nm_nuestra(const RutaNm& r);

// What goes on the device's applied connection for its role. The main adapter gets
// METRICA_PRINCIPAL, the browser's METRICA_NAVEGADOR, never-default (its default route lives
// in the source table only) and, for each address, the source rule and table of
// origen_linux.hpp: the adapter's networks (the address as source), its default route via
// `puerta` and a last unreachable route. The rules of ours the connection has now
// (`aplicadas`) for addresses it no longer has stay while sigue_regla_pasada says so of
// `todas`, the addresses of every link. Any other adapter gets its saved profile's own
// metrics and never-default (`guardado`) and nothing of ours.
AjustesNm ajustes_nm(PapelNm papel, const AjustesNm& guardado, const std::vector<DireccionNm>& direcciones,
                     const std::string& puerta, const std::vector<ReglaKernel>& aplicadas = {},
                     const std::vector<DireccionKernel>& todas = {});

// Plain texts for what NetworkManager refused or did not do in time.
std::string texto_nm_sin_servicio();
std::string texto_nm_encender(const std::string& tarjeta);
std::string texto_nm_encender_tarde(const std::string& tarjeta);
std::string texto_nm_apagar(const std::string& tarjeta);
std::string texto_nm_prioridades(const std::string& tarjeta);
std::string texto_nm_sin_permiso(const std::string& tarjeta);

}  // namespace duvanta
