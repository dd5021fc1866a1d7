#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace duvanta {

// One physical network adapter as the inventory reports it.
struct Tarjeta {
  std::string nombre;
  std::string descripcion;
  std::string ip;
  std::string puerta;
  std::vector<std::string> dns;
  int32_t metrica = 9999;
  bool principal = false;
  std::string estado;

  bool operator==(const Tarjeta&) const = default;
};

inline void to_json(nlohmann::json& j, const Tarjeta& t) {
  j = nlohmann::ordered_json{{"nombre", t.nombre},   {"descripcion", t.descripcion},
                             {"ip", t.ip},           {"puerta", t.puerta},
                             {"dns", t.dns},         {"metrica", t.metrica},
                             {"principal", t.principal}, {"estado", t.estado}};
}

}  // namespace duvanta
