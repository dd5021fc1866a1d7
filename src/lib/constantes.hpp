#pragma once
#include <string_view>

namespace duvanta {

inline constexpr std::string_view VERSION = "1.7.0";
inline constexpr std::string_view NOMBRE_PRODUCTO = "Duvanta";
inline constexpr std::string_view DESCRIPCION_CORTA = "Firefox por otra tarjeta de red";

inline constexpr std::string_view TEXTO_NO_DISPONIBLE = "Esta función todavía no está disponible.";
inline constexpr std::string_view TEXTO_LOCK_ROTO = "poisoned lock: another task failed inside";

}  // namespace duvanta
