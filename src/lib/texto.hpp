#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace duvanta {

// Lower case for comparing names and paths: ASCII, Latin-1, Latin Extended-A, basic Greek
// and Cyrillic. Other characters and bytes that are not UTF-8 stay as they are.
std::string minusculas(std::string_view texto);

// The text without Unicode white space (White_Space property) at either end. Bytes that are
// not valid UTF-8 are never white space.
std::string_view recortar_espacios(std::string_view texto);

// UTF-8 text of a path on every platform.
std::string texto_ruta(const std::filesystem::path& ruta);

// A path from UTF-8 text on every platform (on Windows a plain std::string would be read in
// the ANSI code page).
std::filesystem::path ruta_de_utf8(std::string_view texto);

}  // namespace duvanta
