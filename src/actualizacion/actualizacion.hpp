#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actualizacion/archivos.hpp"
#include "actualizacion/firma.hpp"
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
  std::string plataforma;        // "windows" or "linux": named by every kind-bound signature
  // Linux: the package's program (a copy at this path is installed) and its root worker,
  // which runs the installing step.
  std::filesystem::path programa_paquete = {};
  std::filesystem::path trabajador = {};
  // Linux: the package's name, as its own control fields give it.
  std::string nombre_paquete = "duvanta";
};

// How a download ended.
enum class FinDescarga { hecha, fuera_del_sitio, fallida };

struct PeticionDescarga {
  std::string url;
  std::filesystem::path destino;
  std::chrono::seconds limite;
  // Every address, the first and each one redirected to, must begin with it.
  std::string prefijo;
  // Percentage received, when the size is known; may be empty.
  std::function<void(int)> avance;
  // The most bytes the answer may have: a longer one is fallida, and no more is written.
  uint64_t tope = 0;
};

using Descargar = std::function<FinDescarga(const PeticionDescarga&)>;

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
  // HTTPS download; empty: PowerShell's web request through `ejecutor` (Windows).
  Descargar descargar = {};
  std::chrono::seconds limite_manifiesto{30};
  std::chrono::seconds limite_descarga{300};
  // The most a manifest and a release file may weigh (a release is a few megabytes).
  uint64_t tope_manifiesto = 64 * 1024;
  uint64_t tope_descarga = uint64_t{64} << 20;
  // Linux, installed copy: runs the installing step with `entrada` on its standard input
  // and waits for it (pkexec and the package's worker, or the worker itself as root).
  std::function<Resultado<void>(const std::vector<std::string>& orden, const Fuente& entrada)>
      ejecutar_con_entrada = {};
  bool como_root = false;
};

inline constexpr std::string_view AVISO_DESCARGANDO = "Descargando la nueva versión…";
inline constexpr std::string_view AVISO_VERIFICANDO = "Verificando la firma de Ormelia…";
inline constexpr std::string_view AVISO_INSTALANDO = "Instalando…";
inline constexpr std::string_view TEXTO_SIN_DESCARGA = "No se pudo descargar la actualización.";
inline constexpr std::string_view TEXTO_FIRMA_INVALIDA =
    "La descarga no tiene una firma válida de Ormelia: no se instaló.";

// Refused before anything is stopped or downloaded.
std::string texto_no_es_nueva(std::string_view ofrecida, std::string_view propia);

// The kind of file this copy takes and its slot in the record.
ClaseArchivo clase_de_copia(bool instalada);

// Whether `programa` is an installed copy, which updates through the installer: its
// uninstaller (NOMBRE_DESINSTALADOR) is beside it. Otherwise a portable copy, replaced in place.
bool copia_instalada(const Resultado<std::filesystem::path>& programa);

// The same for this build's system: on Linux a copy is installed when it is the package's
// program (`ajustes.programa_paquete`).
bool copia_instalada(const AjustesActualizacion& ajustes,
                     const Resultado<std::filesystem::path>& programa);

// Downloads the manifest (one retry after 3 s) and answers it when it offers a newer version
// than this program's, else nullopt.
Resultado<std::optional<Version>> buscar_actualizacion(EntornoActualizacion& entorno);

// Stops the session, downloads the file for this kind of copy, checks its signature, puts it
// in place and starts the updater, then ends the process through `terminar`. Returns only on
// failure, or when `terminar` returns (tests).
Resultado<void> aplicar_actualizacion(EntornoActualizacion& entorno, const Version& version);

// Linux: starts the program at `programa` once this process has ended, then ends it.
Resultado<void> lanzar_nueva(EntornoActualizacion& entorno, const std::filesystem::path& programa);

// Starts the updater script inside its logging wrapper and ends the process.
Resultado<void> lanzar_actualizador(EntornoActualizacion& entorno, const std::string& script);

// Removes the previous program file a portable update left beside `programa`; failures and
// an unknown path are ignored.
void limpiar_actualizacion(const Resultado<std::filesystem::path>& programa);
void limpiar_actualizacion(const Resultado<std::filesystem::path>& programa, std::string_view plataforma);

}  // namespace duvanta
