#pragma once
#include <string_view>

namespace duvanta {

// The text without Unicode white space (White_Space property) at either end. Bytes that are
// not valid UTF-8 are never white space.
std::string_view recortar_espacios(std::string_view texto);

}  // namespace duvanta
