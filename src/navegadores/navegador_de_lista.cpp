/*
 * Resolves a saved browser id against the installed list; the answer is valid only while that
 * vector lives and stays unchanged.
 */
#include "navegadores/navegador_de_lista.hpp"

#include <algorithm>

namespace duvanta {

const Navegador* navegador_de_lista(const std::vector<Navegador>& instalados,
                                    const std::string& id_guardado) {
  auto it = std::ranges::find(instalados, id_guardado, &Navegador::id);
  if (it != instalados.end()) return &*it;
  return instalados.empty() ? nullptr : &instalados.front();
}

}  // namespace duvanta
