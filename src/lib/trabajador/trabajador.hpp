#pragma once
#include "lib/config.hpp"
#include "lib/modo.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// What the elevated worker does on one system, step by step (ejecutar_modo runs them).
class Trabajador {
 public:
  virtual ~Trabajador() = default;
  // The start of a run: an error when it must not go on. Where runs could overlap it waits
  // for the one before (saying so first), and it bounds this run. By default nothing.
  virtual Resultado<void> reservar() { return {}; }
  // The settings as the worker may act on them: an error for a choice it must refuse,
  // otherwise the settings without what it must leave alone. By default as given.
  virtual Resultado<Config> revisar(const Config& config) { return config; }
  // The system change of one mode (metrics, switching the adapter on or off): the first
  // thing the system refused.
  virtual Resultado<void> cambiar(Modo modo, const Config& config) = 0;
};

}  // namespace duvanta
