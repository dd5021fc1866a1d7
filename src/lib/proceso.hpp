#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace duvanta {

// A process as the system tells it apart from any other, also once its id is reused: its id,
// when it started (the system's own count, comparable within one boot) and the boot it runs in.
struct IdentidadProceso {
  uint32_t pid = 0;
  uint64_t inicio = 0;
  std::string arranque;

  bool operator==(const IdentidadProceso&) const = default;
};

// This process's identity.
IdentidadProceso identidad_propia();

// The identity of the process running with id `pid` now; nothing when none does.
std::optional<IdentidadProceso> identidad_de(uint32_t pid);

// Finds the process running with an id now (identidad_de, or a test's own).
using BuscarProceso = std::function<std::optional<IdentidadProceso>(uint32_t)>;

// Process-wide set-up, once at start, before any thread: a peer that goes away while the
// proxy writes must end that write, not the program (SIGPIPE ignored; children the runner
// or the browser launch start get it back at its default); the soft descriptor limit is
// raised to the hard one, so that thousands of tunnels fit.
void preparar_proceso();

}  // namespace duvanta
