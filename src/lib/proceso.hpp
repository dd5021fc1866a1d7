#pragma once

namespace duvanta {

// Process-wide set-up, once at start, before any thread: a peer that goes away while the
// proxy writes must end that write, not the program (SIGPIPE ignored; children the runner
// or the browser launch start get it back at its default); the soft descriptor limit is
// raised to the hard one, so that thousands of tunnels fit.
void preparar_proceso();

}  // namespace duvanta
