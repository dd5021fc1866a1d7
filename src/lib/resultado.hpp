#pragma once
#include <expected>
#include <string>

namespace duvanta {

// Every fallible operation answers its value or one error text: the user-facing Spanish
// message, or the system's own text where that is what the user should see.
template <class T>
using Resultado = std::expected<T, std::string>;

inline std::unexpected<std::string> fallo(std::string texto) {
  return std::unexpected<std::string>(std::move(texto));
}

}  // namespace duvanta
