/*
 * Holds the product name and fixed user-facing texts as compile-time constants, inline so that
 * several sources can include them.
 */
#pragma once
#include <string_view>

#include "lib/version.hpp"  // generated from the project version

namespace duvanta {

inline constexpr std::string_view NOMBRE_PRODUCTO = "Duvanta";
inline constexpr std::string_view DESCRIPCION_CORTA = "Firefox por otra tarjeta de red";

inline constexpr std::string_view TEXTO_NO_DISPONIBLE = "Esta función todavía no está disponible.";

}  // namespace duvanta
