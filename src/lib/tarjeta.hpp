#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace duvanta {

// How far an adapter is from carrying traffic, as the inventory reads it.
enum class EstadoTarjeta : uint8_t {
  desconectada,  // switched on, no usable link
  arriba,        // link, address and gateway: it can carry a session
  apagada,       // switched off
  ausente,       // the system lists it but the hardware is not there
};

// The system's word for each state, which the page reads. Any other word (Windows also has
// "Dormant", "LowerLayerDown", "Testing", "Unknown"…) and a missing one read as the first
// entry, an adapter that is on without a link.
NLOHMANN_JSON_SERIALIZE_ENUM(EstadoTarjeta, {
                                                {EstadoTarjeta::desconectada, "Disconnected"},
                                                {EstadoTarjeta::arriba, "Up"},
                                                {EstadoTarjeta::apagada, "Disabled"},
                                                {EstadoTarjeta::ausente, "Not Present"},
                                            })

// One physical network adapter as the inventory reports it.
struct Tarjeta {
  std::string nombre;
  std::string descripcion;
  std::string ip;
  std::string puerta;
  std::vector<std::string> dns;
  int32_t metrica = 9999;
  bool principal = false;
  EstadoTarjeta estado = EstadoTarjeta::desconectada;
  // The link's identity as the system numbers it (kernel index on Linux, interface index on
  // Windows); 0 when unknown. Not shown to the page.
  uint32_t indice = 0;

  bool operator==(const Tarjeta&) const = default;
};

// What of a session's routing the system does not show now, per role, each a short Spanish
// phrase ("la prioridad 9000 de «segunda»"). Empty lists: everything is in place.
struct RevisionSalida {
  std::vector<std::string> principal;
  std::vector<std::string> navegador;

  bool completa() const { return principal.empty() && navegador.empty(); }
  bool operator==(const RevisionSalida&) const = default;
};

// Members in field order wherever the JSON keeps order (ordered_json).
template <class Json>
void to_json(Json& j, const Tarjeta& t) {
  j = Json::object();
  j["nombre"] = t.nombre;
  j["descripcion"] = t.descripcion;
  j["ip"] = t.ip;
  j["puerta"] = t.puerta;
  j["dns"] = t.dns;
  j["metrica"] = t.metrica;
  j["principal"] = t.principal;
  j["estado"] = t.estado;
}

}  // namespace duvanta
