#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "aplicacion/contexto.hpp"
#include "aplicacion/sesion.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

inline constexpr std::string_view ARCHIVO_HISTORIAL = "historial.json";
inline constexpr size_t SESIONES_HISTORIAL = 20;

void to_json(nlohmann::ordered_json& j, const SesionTerminada& s);

// The recorded sessions, newest first; none for a missing or unusable file.
std::vector<SesionTerminada> leer_historial(const std::filesystem::path& carpeta);

// Puts `sesion` first and keeps the newest SESIONES_HISTORIAL, under the folder's lock, the
// file replaced as a whole (never seen half-written).
Resultado<void> anotar_sesion(const std::filesystem::path& carpeta, const SesionTerminada& sesion);

// Stops the session as detener_sesion does; a session that was running is kept as the last
// one's summary (shown until the next start) and added to the history.
Resultado<void> parar_y_anotar(Contexto& contexto, Apagado apagado = Apagado::siempre);

}  // namespace duvanta
