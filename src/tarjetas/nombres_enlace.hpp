#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/config.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// A name the kernel could give a link: 1 to 15 bytes, no '/', ':', NUL or white space, not
// "." or "..", and (so that no tool takes it for an option) not starting with '-'.
bool nombre_enlace_valido(std::string_view nombre);

// What a name the worker refuses answers.
std::string texto_nombre_invalido(std::string_view nombre);
std::string texto_no_listada(std::string_view nombre);

// The settings as the root worker may act on them, given the adapters its own inventory
// lists. Any name that is not a valid link name, anywhere, and a browser or main adapter
// that is not listed answer an error. A name in `ajustadas` that is not listed (an adapter
// since removed) is left out: nothing is done to it.
Resultado<Config> revisar_nombres(const Config& config, const std::vector<std::string>& listadas);

}  // namespace duvanta
