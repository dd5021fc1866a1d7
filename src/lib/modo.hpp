#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace duvanta {

// The three switch modes of the elevated worker; also the names of the elevated tasks.
enum class Modo { encender, apagar, ajustar };

inline constexpr Modo MODOS[] = {Modo::encender, Modo::apagar, Modo::ajustar};

std::string_view nombre_modo(Modo modo);

// The first mode, in table order, for which some argument is exactly "--" + its name.
std::optional<Modo> elegir_modo(std::span<const std::string> argumentos);

}  // namespace duvanta
