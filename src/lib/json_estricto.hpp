#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace duvanta {

// Parses one JSON document the strict way our files need: valid UTF-8 only, no byte-order
// mark, no NUL byte, only space/tab/LF/CR around the value, no trailing text, and no key
// repeated within an object. Anything else gives nullopt.
std::optional<nlohmann::json> leer_json_estricto(std::string_view texto);

}  // namespace duvanta
