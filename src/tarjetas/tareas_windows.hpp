#pragma once
#include <string>
#include <string_view>

#include "lib/modo.hpp"

namespace duvanta {

inline constexpr std::string_view CARPETA_TAREAS = "\\Duvanta\\";
inline constexpr std::string_view TEXTO_SIN_PERMISO =
    "No se dio el permiso de administrador: sin él la app no puede encender ni apagar la tarjeta.";

// "\Duvanta\" followed by the mode's name, as schtasks.exe takes it.
std::string nombre_tarea(Modo modo);

// Registers the three tasks running `ejecutable` elevated as `usuario` (DOMAIN\user).
std::string script_registro_windows(std::string_view ejecutable, std::string_view usuario);

// One line that starts an elevated, hidden PowerShell on an encoded script and waits for it.
std::string comando_elevar(std::string_view script_codificado);

// Lower case for comparing paths: ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic.
std::string minusculas(std::string_view texto);

}  // namespace duvanta
