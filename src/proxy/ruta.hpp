#pragma once
#include <memory>
#include <string>

#include "lib/reloj.hpp"
#include "lib/sistema.hpp"
#include "lib/tarjeta.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {

// The route of an adapter: its address and its IPv4 name servers, in inventory order.
RutaProxy ruta_de_tarjeta(const Tarjeta& tarjeta);

// The route with the index of the link that owns its address, found now.
RutaProxy con_enlace(RutaProxy ruta);

// One refresh: the route becomes that of the adapter named `nombre`, when the inventory
// lists it; otherwise (or with a broken lock) it stays as it is.
void refrescar_ruta_una_vez(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta);

// Every 15 seconds, refreshes the route of `proxy` from the inventory; returns at the first
// tick after that proxy has stopped or is gone.
void refrescar_ruta(Sistema& sistema, Reloj& reloj, std::string nombre, std::weak_ptr<ProxyLocal> proxy);

// The same on a detached thread of its own. `sistema` and `reloj` must outlive it.
bool lanzar_refresco_ruta(Sistema& sistema, Reloj& reloj, std::string nombre, std::weak_ptr<ProxyLocal> proxy);

}  // namespace duvanta
