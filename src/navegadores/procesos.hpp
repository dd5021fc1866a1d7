#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reloj.hpp"
#include "navegadores/navegador.hpp"
#include "tarjetas/ejecutor.hpp"

namespace duvanta {

inline constexpr std::chrono::milliseconds PASO_CIERRE{400};
inline constexpr std::chrono::milliseconds PLAZO_CIERRE{6000};

// Closes in two passes: `pedir` for each main process, then a scan every PASO_CIERRE until
// nothing is left or PLAZO_CIERRE has passed, then `forzar` for everything still listed.
void cerrar_en_dos_pasos(const std::function<std::vector<ProcesoPerfil>()>& escanear,
                         const std::function<void(uint32_t)>& pedir,
                         const std::function<void(uint32_t)>& forzar, Reloj& reloj);

// ASCII letters in lower case; other bytes unchanged.
std::string minusculas_ascii(std::string_view texto);

// True for a browser's helper process: Firefox content ("-contentproc") or a Chromium-family
// auxiliary process ("--type="), letter case ignored.
bool es_proceso_hijo(std::string_view linea_comandos);

// Windows: the one-line Win32_Process scan, its output, and taskkill.
std::string script_procesos_windows();
std::vector<ProcesoPerfil> leer_procesos_windows(std::string_view salida);
std::vector<ProcesoPerfil> procesos_del_perfil_windows(Ejecutor& ejecutor);
void cerrar_navegador_windows(Ejecutor& ejecutor, Reloj& reloj);

// Linux: every process but this one whose /proc command line holds `marca`, letter case
// ignored, in pid order.
std::vector<ProcesoPerfil> procesos_con_marca(std::string_view marca);

// Sends a signal; ::kill unless a test listens in.
using EnviarSenal = std::function<void(uint32_t pid, int senal)>;
void enviar_senal_real(uint32_t pid, int senal);

// SIGTERM to the main processes, then SIGKILL to all that remain.
void cerrar_con_marca(std::string_view marca, Reloj& reloj,
                      const EnviarSenal& enviar = enviar_senal_real);

}  // namespace duvanta
