#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace duvanta {

// Lower case for comparing names and paths: ASCII, Latin-1, Latin Extended-A, basic Greek
// and Cyrillic. Other characters and bytes that are not UTF-8 stay as they are.
std::string minusculas(std::string_view texto);

// UTF-8 text of a path on every platform.
std::string texto_ruta(const std::filesystem::path& ruta);

}  // namespace duvanta
