#pragma once
#include <string>

namespace duvanta {

// The system's text of a common network error, in Spanish; any other text as it is.
std::string error_red_en_espanol(const std::string& texto);

}  // namespace duvanta
