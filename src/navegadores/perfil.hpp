#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resultado.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// Every profile folder path holds this text. The Windows process script uses it to pick
// candidates; a process is the browser's only when its arguments hold the profile argument.
inline constexpr std::string_view MARCA_PERFIL = "\\Duvanta\\Perfil ";

inline constexpr std::string_view TEXTO_SIN_NAVEGADORES =
    "No encontré navegadores en este equipo (Firefox, Chrome, Edge, Brave, Vivaldi u Opera).";

// Written to "Default/Preferences" of a new Chromium-family profile (114 bytes).
inline constexpr std::string_view PREFERENCIAS_INICIALES =
    R"({"net":{"network_prediction_options":2},"browser":{"check_default_browser":false},)"
    R"("dns_over_https":{"mode":"off"}})";

// "Perfil <nombre>" in the settings folder.
std::filesystem::path carpeta_perfil(const std::filesystem::path& carpeta_ajustes,
                                     std::string_view nombre);

// The whole "user.js" of the Firefox profile: one user_pref line per preference, LF only.
std::string texto_user_js(uint16_t puerto);

std::vector<std::string> argumentos_firefox(const std::filesystem::path& perfil);
std::vector<std::string> argumentos_chromium(const std::filesystem::path& perfil, uint16_t puerto);

// Starts the chosen browser (navegador_elegido with the id `elegido`) with its own profile
// pointed at the proxy on `puerto`, and answers the id of the started process.
Resultado<uint32_t> abrir_navegador(Sistema& sistema, uint16_t puerto, std::string_view elegido);

}  // namespace duvanta
