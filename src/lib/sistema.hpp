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

// The program's choices as the elevated runs use them.
class Eleccion {
 public:
  virtual ~Eleccion() = default;
  virtual Config leer() const = 0;
  // The adapters a run gave fixed metrics.
  virtual void anotar_ajustadas(const std::vector<std::string>& ajustadas) = 0;
};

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

  // Where the elevated runs take the choices they act on, and record the adapters they fixed
  // (the program's settings); set once, before the first run. Without it a run acts on no
  // choice.
  virtual void usar_eleccion(Eleccion* eleccion) { (void)eleccion; }

  // Elevated tasks. A run's outcome reaches the caller that waits for it; one not waited
  // for (tarea_elevada) still records what it fixed.
  virtual bool tareas_listas() = 0;
  virtual Resultado<void> preparar() = 0;
  virtual void tarea_elevada(Modo modo) = 0;
  // Waits for the run (a bounded time) and answers how it ended: the refused permission, the
  // system's refusal of the change, the worker's own error text, a run stopped or still
  // waiting for another when the wait ends.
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
