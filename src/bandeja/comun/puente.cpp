#include "bandeja/comun/puente.hpp"

#include <memory>

namespace duvanta {

std::string codificar_respuesta(const Resultado<nlohmann::ordered_json>& resultado) {
  nlohmann::ordered_json r;
  if (resultado)
    r["ok"] = *resultado;
  else
    r["error"] = resultado.error();
  // Texts from the system may carry invalid UTF-8; replace it rather than fail.
  return r.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Puente::Puente(Contexto& contexto, ColaTrabajos& trabajos, AlPrincipal al_principal, Buscar buscar)
    : contexto_(contexto), trabajos_(trabajos), al_principal_(std::move(al_principal)), buscar_(std::move(buscar)) {}

void Puente::recibir(std::string_view mensaje, Responder responder) {
  const auto peticion = nlohmann::ordered_json::parse(mensaje, nullptr, false);
  if (!peticion.is_object()) return responder(codificar_respuesta(fallo("Mensaje del puente no válido.")));

  auto nombre = peticion.find("comando");
  if (nombre == peticion.end() || !nombre->is_string())
    return responder(codificar_respuesta(fallo("Mensaje del puente no válido.")));
  auto comando = buscar_(nombre->get<std::string>());
  if (!comando) return responder(codificar_respuesta(fallo(comando.error())));
  auto args = peticion.value("args", nlohmann::ordered_json());

  if ((*comando)->hilo == Hilo::principal)
    return responder(codificar_respuesta(ejecutar_comando(**comando, contexto_, args)));

  const Comando* c = *comando;
  // Kept here too: a job the pool refuses is answered at once.
  auto responder_compartido = std::make_shared<Responder>(std::move(responder));
  const bool encargado = trabajos_.encargar([&contexto = contexto_, al_principal = al_principal_, c,
                                             args = std::move(args), responder = responder_compartido]() mutable {
    auto respuesta = codificar_respuesta(ejecutar_comando(*c, contexto, args));
    // The responder belongs to the main loop: hand it over, do not copy it here.
    al_principal([responder = std::move(responder), respuesta = std::move(respuesta)] { (*responder)(respuesta); });
  });
  if (!encargado) (*responder_compartido)(codificar_respuesta(fallo("La tarea «" + c->nombre + "» no pudo empezar.")));
}

}  // namespace duvanta
