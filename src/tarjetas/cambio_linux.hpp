#pragma once
#include "lib/config.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/reloj.hpp"

namespace duvanta {

// Metric given back to an adapter no longer chosen when no network service keeps its own.
inline constexpr int METRICA_RESTAURADA = 1024;

// The elevated change of one mode on Linux. Devices NetworkManager manages are changed
// through nmcli (the connection's route metric, then a reapply; connect and disconnect), so
// the change survives reconnects; others through iproute2 (default-route metric, link up
// and down). Every name is its own argument. "encender" waits up to 60 × 250 ms for the
// adapter's default route to carry the browser metric, fixing the route that appears.
// "encender" and "ajustar" then give the adapter's addresses their source rules (see
// origen_linux.hpp) and "apagar" removes them once the link is down.
void ejecutar_cambio_linux(Ejecutor& ejecutor, Reloj& reloj, Modo modo, const Config& config);

}  // namespace duvanta
