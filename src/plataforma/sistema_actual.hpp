#pragma once
#include "lib/sistema.hpp"

namespace duvanta {

// The implementation for the system this build targets. Never destroyed: detached threads
// (the start-up re-adjustment, browser waiters, the route refresher) may still use it while
// the process exits.
Sistema& sistema_actual();

}  // namespace duvanta
