#include "lib/json_estricto.hpp"

#include <set>
#include <string>
#include <vector>

#include "lib/utf8.hpp"

namespace duvanta {

std::optional<nlohmann::json> leer_json_estricto(std::string_view texto) {
  using nlohmann::json;
  // nlohmann skips a UTF-8 byte-order mark by itself; we refuse it. It also stops at a NUL
  // byte as if the text ended there, which would hide trailing text: no JSON text holds one.
  if (texto.starts_with("\xEF\xBB\xBF") || texto.find('\0') != texto.npos || !es_utf8_valido(texto))
    return std::nullopt;

  std::vector<std::set<std::string>> claves;
  bool repetida = false;
  json::parser_callback_t vigilar = [&](int, json::parse_event_t evento, json& valor) {
    switch (evento) {
      case json::parse_event_t::object_start:
        claves.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!claves.empty()) claves.pop_back();
        break;
      case json::parse_event_t::key:
        if (!claves.empty() && !claves.back().insert(valor.get<std::string>()).second)
          repetida = true;
        break;
      default:
        break;
    }
    return true;
  };
  json j = json::parse(texto.begin(), texto.end(), vigilar, /*allow_exceptions=*/false);
  if (j.is_discarded() || repetida) return std::nullopt;
  return j;
}

}  // namespace duvanta
