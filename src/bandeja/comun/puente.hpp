#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "aplicacion/comandos.hpp"
#include "aplicacion/contexto.hpp"
#include "lib/cola_trabajos.hpp"

namespace duvanta {

// The native end of the page's command bridge. A message is a JSON text
// {"comando": name, "args": {...}}; every message is answered exactly once with
// {"ok": value} or {"error": text}.
class Puente {
 public:
  // Queues a job on the main loop (from any thread).
  using AlPrincipal = std::function<void(std::function<void()>)>;
  // Delivers the answer to the page; always called on the main loop.
  using Responder = std::function<void(const std::string&)>;

  // Finds a command by name; the command table unless a test gives its own.
  using Buscar = std::function<Resultado<const Comando*>(std::string_view)>;

  // Commands off the main loop are jobs on `trabajos`. A job uses the context and the main
  // loop, not the bridge: the pool is stopped before those go.
  Puente(Contexto& contexto, ColaTrabajos& trabajos, AlPrincipal al_principal, Buscar buscar = buscar_comando);

  // Called on the main loop. Main-thread commands run before this returns, so they run in
  // the order sent; the others run on the pool and answer through the main loop (at once
  // with an error when the pool refuses them).
  void recibir(std::string_view mensaje, Responder responder);

 private:
  Contexto& contexto_;
  ColaTrabajos& trabajos_;
  AlPrincipal al_principal_;
  Buscar buscar_;
};

// {"ok": value} or {"error": text}.
std::string codificar_respuesta(const Resultado<nlohmann::ordered_json>& resultado);

}  // namespace duvanta
