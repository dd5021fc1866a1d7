#pragma once
#include <string>
#include <string_view>

#include <filesystem>

#include "lib/carpeta_ajustes.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "lib/trabajador/peticion.hpp"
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

// The task's answer, in the settings folder: "respuesta-<mode>.json" (see peticion.hpp).
std::string nombre_respuesta(Modo modo);

// Starts the task and waits, bounded, until it is no longer running; answers what the task
// wrote in its answer file in `carpeta`, which is removed before the start. A task that did
// not start, or left no answer, is an error.
Resultado<RespuestaTrabajador> tarea_elevada_y_esperar_windows(Ejecutor& ejecutor, Reloj& reloj, Modo modo,
                                                     const std::filesystem::path& carpeta);

// The task's run of one mode: the choices from the settings file in `carpeta`, the change
// (ejecutar_modo), the adapters it fixed recorded in that file, and the answer file written.
// Answers the exit status: 0, or 1 for an error.
int servir_trabajador_windows(Ejecutor& ejecutor, Modo modo, const std::filesystem::path& carpeta);


}  // namespace duvanta
