#pragma once
#include <string_view>

namespace duvanta {

// A file packaged in the executable's resources (the page's files by name); empty when missing.
std::string_view recurso_empaquetado(std::string_view nombre);

}  // namespace duvanta
