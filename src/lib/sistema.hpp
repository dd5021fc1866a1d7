#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/config.hpp"
#include "lib/modo.hpp"
#include "lib/resultado.hpp"
#include "lib/navegador.hpp"
#include "lib/tarjeta.hpp"

namespace duvanta {

// Everything the core asks of the operating system. SistemaWindows and SistemaLinux implement
// it; the shared rules (sorting adapters, safety checks, session control) are written once
// on top of it and tested with a scripted fake.
class Sistema {
 public:
  virtual ~Sistema() = default;

  // "windows" or "linux", as the status report gives it.
  virtual std::string nombre_so() = 0;
  virtual std::filesystem::path carpeta_ajustes() = 0;
  // Where the running session is recorded: a folder of the user's own that a crash leaves
  // behind and a new boot starts without. By default the settings folder.
  virtual std::filesystem::path carpeta_sesion() { return carpeta_ajustes(); }
  virtual Resultado<std::filesystem::path> ruta_ejecutable() = 0;

  // Adapters as the system lists them: unsorted, `principal` false. Never fails.
  virtual std::vector<Tarjeta> leer_tarjetas() = 0;

  // The settings as the elevated worker reads and writes them: by default the settings
  // folder's file. A worker that runs for another user does the file work as that user, in
  // the folder the program named. Reading answers the empty Config when there is none;
  // writing changes only `ajustadas`, under the settings lock.
  virtual Resultado<Config> cargar_config_trabajador() { return leer_config_trabajador(carpeta_ajustes(), {}); }
  virtual Resultado<void> anotar_ajustadas_trabajador(const Config& leida,
                                                      const std::vector<std::string>& ajustadas) {
    return anotar_ajustadas(carpeta_ajustes(), {}, leida, ajustadas);
  }

  // The start of an elevated worker run, before the settings are read: an error when the
  // run must not go on. Where runs could overlap it waits for the one before, and it bounds
  // this run. By default nothing.
  virtual Resultado<void> reservar_trabajador() { return {}; }
  // The settings as the worker may act on them: an error for a choice it must refuse,
  // otherwise the settings without what it must leave alone. By default as read.
  virtual Resultado<Config> revisar_config_trabajador(const Config& config) { return config; }

  // The system change of one elevated mode (metrics, switching the adapter on or off).
  // Runs inside the elevated worker; reports nothing.
  virtual void ejecutar_cambio(Modo modo, const Config& config) = 0;

  // Elevated tasks.
  virtual bool tareas_listas() = 0;
  virtual Resultado<void> preparar() = 0;
  virtual void tarea_elevada(Modo modo) = 0;
  // Waits for the run (a bounded time) and answers how it ended: the refused permission or
  // the worker's own error text. A run still going when the wait ends is not an error.
  virtual Resultado<void> tarea_elevada_y_esperar(Modo modo) = 0;
  // The system's own network service manages the adapters but refuses this user the change,
  // so the program's own permission is asked for instead.
  virtual bool permiso_de_red_negado() { return false; }
  // What a session with these adapters needs and the system does not show now (metrics,
  // source rules, the source table), read back from the system itself. By default nothing.
  virtual RevisionSalida revisar_salida(const std::string& /*principal*/, const std::string& /*tarjeta*/) {
    return {};
  }

  // Browsers.
  virtual std::vector<Navegador> buscar_navegadores() = 0;
  virtual Resultado<uint32_t> lanzar_navegador(const std::filesystem::path& programa,
                                               const std::vector<std::string>& argumentos) = 0;
  virtual std::vector<ProcesoPerfil> procesos_del_perfil() = 0;
  virtual void cerrar_navegador() = 0;
  // The browsers' icons as PNG data URLs by id, in one extraction for the whole list; a
  // browser whose icon could not be extracted has no entry.
  virtual std::map<std::string, std::string> extraer_iconos(
      const std::vector<Navegador>& navegadores) = 0;
};

}  // namespace duvanta
