#pragma once
#include "lib/config.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

class ClienteNm;

// Metric given back to an adapter no longer chosen when no network service keeps its own.
inline constexpr int METRICA_RESTAURADA = 1024;

// The change of one mode on Linux. Devices NetworkManager manages (when `nm` is given) are
// changed through it: the metrics and, for the browser's adapter, its source rules and table
// on the applied connection (runtime only), activating the device and disconnecting it.
// Others through iproute2: default-route metric, link up and down, and the source rules and
// table of origen_linux.hpp (the browser's default route in its table only), set after the
// metrics and removed once the link is down. Every name is its own argument. For an
// unmanaged adapter "encender" waits up to 60 × 250 ms for its default route to appear and
// moves it to the source table. The first thing NetworkManager refused or did not do in
// time, in plain words, or what the kernel refused (iproute2's last line) of switching the
// link and setting its default route.
Resultado<void> ejecutar_cambio_linux(Ejecutor& ejecutor, Reloj& reloj, Modo modo, const Config& config,
                                      ClienteNm* nm);

// Whether NetworkManager manages both adapters of `config`.
bool nm_gestiona_ambas(ClienteNm& nm, const Config& config);

}  // namespace duvanta
