#pragma once
#include <string>

#include "lib/config.hpp"
#include "lib/ejecutor.hpp"
#include "lib/modo.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Fixed interface metrics: the main adapter always wins, the browser's adapter never does.
inline constexpr int METRICA_PRINCIPAL = 5;
inline constexpr int METRICA_NAVEGADOR = 9000;

// The elevated PowerShell script of one mode for these choices. Every adapter name is
// spliced as a single-quoted literal. Expects a chosen browser adapter.
std::string script_modo_windows(Modo modo, const Config& config);

// Runs the mode's script as an encoded command; nothing without a chosen browser adapter.
// A PowerShell that does not start or ends with an error answers that error.
Resultado<void> ejecutar_cambio_windows(Ejecutor& ejecutor, Modo modo, const Config& config);

}  // namespace duvanta
