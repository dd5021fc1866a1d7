#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "lib/tarjeta.hpp"
#include "proxy/ruta_proxy.hpp"

namespace duvanta {

struct ProxyLocal;

// The route of an adapter: its address, its link and its IPv4 name servers, in inventory
// order; none for an adapter that is not `arriba`.
RutaProxy ruta_de_tarjeta(const Tarjeta& tarjeta);

// The route with the index of the link that owns its address, found now.
RutaProxy con_enlace(RutaProxy ruta);

// The browser's adapter as the system lists it now; nothing when it is not listed (or the
// listing failed).
using LeerTarjeta = std::function<std::optional<Tarjeta>()>;

// One refresh: the route becomes that of the adapter `leer` finds, without its address when
// not `con_salida` (its rules or table are not in place: no new connection); without an
// adapter (or with a broken lock) it stays as it is. The adapter as found.
std::optional<Tarjeta> refrescar_ruta_una_vez(const LeerTarjeta& leer, RutaCompartida& ruta, bool con_salida = true);

inline constexpr std::chrono::seconds PERIODO_REFRESCO{15};

// What the refresher watches besides the route: the adapter as last seen, and what to do
// when a refresh finds its address, gateway or state changed, or finds the session's
// routing no longer complete (`revisar`: a metric, rule or route undone) after it was
// (once per change). While the browser's side of it is incomplete the route has no address.
struct Vigilancia {
  Tarjeta vista;
  std::function<void()> al_cambiar;
  std::function<RevisionSalida(const Tarjeta&)> revisar;
};

// Refreshes `ruta` after each tick; returns when `tic` answers false. `al_perder` runs when a
// refresh finds the adapter's address gone or replaced: what was bound to it is cut off.
void refrescar_ruta(const LeerTarjeta& leer, RutaCompartida& ruta, const std::function<bool()>& tic,
                    Vigilancia vigilancia = {}, const std::function<void()>& al_perder = {});

// On a thread of its own, refreshes the route of `proxy` whenever the system's links,
// addresses or routes change, and at least every `periodo`, until the proxy stops; a route
// that loses its address resets the proxy's tunnels at once, rather than let them stall. Its stop
// wakes the refresher and waits for it, so what `leer` and `vigilancia` use need only
// outlive the proxy's stop.
bool lanzar_refresco_ruta(LeerTarjeta leer, ProxyLocal& proxy, Vigilancia vigilancia = {},
                          std::chrono::milliseconds periodo = PERIODO_REFRESCO);

}  // namespace duvanta
