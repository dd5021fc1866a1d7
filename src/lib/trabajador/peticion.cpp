#include "lib/trabajador/peticion.hpp"

#include <nlohmann/json.hpp>

#include "lib/json_estricto.hpp"

namespace duvanta {

using nlohmann::json;
using nlohmann::ordered_json;

std::string texto_detenido(int senal) {
  return "El cambio de tarjetas se detuvo antes de terminar (señal " + std::to_string(senal) +
         "); puede que haya quedado a medias.";
}

std::string codificar_peticion_trabajador(const PeticionTrabajador& peticion) {
  ordered_json j;
  j["modo"] = std::string(nombre_modo(peticion.modo));
  j["config"] = ordered_json::parse(codificar_config(peticion.config));
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<PeticionTrabajador> decodificar_peticion_trabajador(std::string_view texto) {
  if (texto.size() > LIMITE_PETICION) return std::nullopt;
  while (!texto.empty() && texto.back() == '\n') texto.remove_suffix(1);
  auto j = leer_json_estricto(texto);
  if (!j || !j->is_object() || j->size() != 2) return std::nullopt;
  auto modo = j->find("modo");
  auto config = j->find("config");
  if (modo == j->end() || !modo->is_string() || config == j->end() || !config->is_object()) return std::nullopt;
  PeticionTrabajador p;
  bool conocido = false;
  for (Modo m : MODOS)
    if (modo->get<std::string>() == nombre_modo(m)) p.modo = m, conocido = true;
  if (!conocido) return std::nullopt;
  auto c = decodificar_config(config->dump());
  if (!c) return std::nullopt;
  p.config = std::move(*c);
  return p;
}

std::string codificar_respuesta_trabajador(const Resultado<RespuestaTrabajador>& respuesta) {
  ordered_json j;
  if (respuesta)
    j["ajustadas"] = respuesta->ajustadas;
  else
    j["error"] = respuesta.error();
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<Resultado<RespuestaTrabajador>> decodificar_respuesta_trabajador(std::string_view salida) {
  while (!salida.empty() && salida.back() == '\n') salida.remove_suffix(1);
  const auto inicio = salida.find_last_of('\n');
  auto j = leer_json_estricto(inicio == std::string_view::npos ? salida : salida.substr(inicio + 1));
  if (!j || !j->is_object() || j->size() != 1) return std::nullopt;
  if (auto e = j->find("error"); e != j->end()) {
    if (!e->is_string() || e->get<std::string>().empty()) return std::nullopt;
    return Resultado<RespuestaTrabajador>(fallo(e->get<std::string>()));
  }
  auto a = j->find("ajustadas");
  if (a == j->end() || !a->is_array()) return std::nullopt;
  RespuestaTrabajador r;
  for (const auto& n : *a) {
    if (!n.is_string()) return std::nullopt;
    r.ajustadas.push_back(n.get<std::string>());
  }
  return Resultado<RespuestaTrabajador>(std::move(r));
}

}  // namespace duvanta
