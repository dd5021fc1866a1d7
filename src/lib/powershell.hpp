#pragma once
#include <string>
#include <string_view>

#include "lib/resultado.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {

// First line of every script whose output carries free text.
inline constexpr std::string_view SALIDA_UTF8 = "[Console]::OutputEncoding=[Text.Encoding]::UTF8";

// powershell.exe -NoProfile -NonInteractive [-ExecutionPolicy Bypass] -Command <script>
Resultado<SalidaProceso> ejecutar_powershell(Ejecutor& ejecutor, const std::string& script,
                                             bool bypass);

// With the bypass; `salida` when the exit code is 0, else the `errores` text as the failure.
Resultado<std::string> ejecutar_powershell_estricto(Ejecutor& ejecutor, const std::string& script);

// powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <...>
Resultado<SalidaProceso> ejecutar_codificado(Ejecutor& ejecutor, const std::string& script);

// Base64 of the script as UTF-16LE without a byte-order mark.
std::string codificar_ps(std::string_view script);

// The text as a single-quoted PowerShell literal.
std::string comillas_ps(std::string_view texto);

// Only the doubling of single quotes, for templates that supply the quotes themselves.
std::string doblar_comillas_ps(std::string_view texto);

}  // namespace duvanta
