#pragma once
#include <string>
#include <string_view>

#include <filesystem>

#include "lib/carpeta_ajustes.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

inline constexpr std::string_view CARPETA_TAREAS = "\\Duvanta\\";

// "\Duvanta\" followed by the mode's name, as schtasks.exe takes it.
std::string nombre_tarea(Modo modo);

// Registers the three tasks running `ejecutable` elevated as `usuario` (DOMAIN\user).
std::string script_registro_windows(std::string_view ejecutable, std::string_view usuario);

// One line that starts an elevated, hidden PowerShell on an encoded script and waits for it.
std::string comando_elevar(std::string_view script_codificado);

// One consent prompt registers the three tasks for `ejecutable`; answers whether they are
// registered afterwards.
Resultado<void> preparar_windows(Ejecutor& ejecutor, const LeerEntorno& entorno,
                                 const Resultado<std::filesystem::path>& ejecutable);
// True when all three tasks exist and run `ejecutable`.
bool tareas_listas_windows(Ejecutor& ejecutor, const Resultado<std::filesystem::path>& ejecutable);
void tarea_elevada_windows(Ejecutor& ejecutor, Modo modo);
// Starts the task and waits, bounded, until it is no longer running.
void tarea_elevada_y_esperar_windows(Ejecutor& ejecutor, Reloj& reloj, Modo modo);


}  // namespace duvanta
