#pragma once
#include "lib/modo.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// The implementation for the system this build targets. Never destroyed: detached threads
// (the start-up re-adjustment, browser waiters, the route refresher) may still use it while
// the process exits.
Sistema& sistema_actual();

// The elevated worker of this build's system: one switch mode, its request and answer as
// that system passes them. Answers the exit status.
int atender_modo_actual(Modo modo);

}  // namespace duvanta
