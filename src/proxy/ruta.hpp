#pragma once
#include <memory>
#include <string>

#include "lib/estado.hpp"
#include "lib/reloj.hpp"
#include "lib/sistema.hpp"
#include "proxy/proxy_local.hpp"
#include "tarjetas/tarjeta.hpp"

namespace duvanta {

// The route of an adapter: its address and its IPv4 name servers, in inventory order.
RutaProxy ruta_de_tarjeta(const Tarjeta& tarjeta);

// One refresh: the route becomes that of the adapter named `nombre`, when the inventory
// lists it; otherwise (or with a broken lock) it stays as it is.
void refrescar_ruta_una_vez(Sistema& sistema, const std::string& nombre, RutaCompartida& ruta);

// Every 15 seconds, refreshes `ruta` from the inventory while the proxy that owns it is the
// one stored in Estado; returns at the first tick where it is not.
void refrescar_ruta(Sistema& sistema, EstadoCompartido& estado, Reloj& reloj, std::string nombre,
                    std::shared_ptr<RutaCompartida> ruta);

// The same on a detached thread of its own.
bool lanzar_refresco_ruta(Sistema& sistema, EstadoCompartido& estado, Reloj& reloj, std::string nombre,
                          std::shared_ptr<RutaCompartida> ruta);

}  // namespace duvanta
