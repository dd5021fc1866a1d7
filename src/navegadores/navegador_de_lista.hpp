#pragma once
#include <string>
#include <vector>

#include "lib/navegador.hpp"

namespace duvanta {

// The chosen browser among the installed ones: the one whose id is `id_guardado`, else the
// first installed, else nullptr. Points into `instalados`.
const Navegador* navegador_de_lista(const std::vector<Navegador>& instalados,
                                    const std::string& id_guardado);

}  // namespace duvanta
