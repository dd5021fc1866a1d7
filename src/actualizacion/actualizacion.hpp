#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actualizacion/version.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {

// Fixed when the program is built; never read from the manifest, the environment or the
// settings file.
struct AjustesActualizacion {
  std::string url_version;       // the manifest's address
  std::string sitio;             // its host name, as messages show it
  std::string prefijo_descarga;  // "https://{sitio}/": every download address starts with it
  std::string etiqueta;          // first part of every signed message
  std::string clave;             // the maker's Ed25519 public key, 32 bytes
};

const AjustesActualizacion& ajustes_de_compilacion();

// What the update needs from around it; the program fills it from the real system, tests
// from theirs.
struct EntornoActualizacion {
  AjustesActualizacion ajustes;
  Ejecutor& ejecutor;
  Reloj& reloj;
  std::filesystem::path carpeta_temporal;
  uint32_t pid;
  std::function<Resultado<std::filesystem::path>()> ruta_ejecutable;
  // Progress text for the page.
  std::function<void(const std::string&)> avisar;
  // Stops the running session as the stop command does, also when none runs.
  std::function<Resultado<void>()> detener_sesion;
  // Starts a hidden process and does not wait for it.
  std::function<Resultado<void>(const std::string& programa, const std::vector<std::string>& argumentos)>
      lanzar;
  // Ends this process with the given status.
  std::function<void(int)> terminar;
};

inline constexpr std::string_view AVISO_DESCARGANDO = "Descargando la nueva versión…";
inline constexpr std::string_view AVISO_VERIFICANDO = "Verificando la firma de Ormelia…";
inline constexpr std::string_view AVISO_INSTALANDO = "Instalando…";
inline constexpr std::string_view TEXTO_SIN_DESCARGA = "No se pudo descargar la actualización.";
inline constexpr std::string_view TEXTO_FIRMA_INVALIDA =
    "La descarga no tiene una firma válida de Ormelia: no se instaló.";

// Downloads the manifest (one retry after 3 s) and answers it when it offers a newer version
// than this program's, else nullopt.
// Whether `programa` is an installed copy, which updates through the installer: its
// uninstaller (NOMBRE_DESINSTALADOR) is beside it. Otherwise a portable copy, replaced in place.
bool copia_instalada(const Resultado<std::filesystem::path>& programa);

Resultado<std::optional<Version>> buscar_actualizacion(EntornoActualizacion& entorno);

// Stops the session, downloads the file for this kind of copy, checks its signature, puts it
// in place and starts the updater, then ends the process through `terminar`. Returns only on
// failure, or when `terminar` returns (tests).
Resultado<void> aplicar_actualizacion(EntornoActualizacion& entorno, const Version& version);

// Starts the updater script inside its logging wrapper and ends the process.
Resultado<void> lanzar_actualizador(EntornoActualizacion& entorno, const std::string& script);

// Removes the previous program file a portable update left beside `programa`; failures and
// an unknown path are ignored.
void limpiar_actualizacion(const Resultado<std::filesystem::path>& programa);

}  // namespace duvanta
