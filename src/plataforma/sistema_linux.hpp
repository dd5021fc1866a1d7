#pragma once
#include <atomic>
#include <future>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/carpeta_ajustes.hpp"
#include "lib/cola_trabajos.hpp"
#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "lib/sistema.hpp"
#include "lib/trabajador/peticion.hpp"
#include "navegadores/lanzamiento.hpp"
#include "tarjetas/inventario_linux.hpp"
#include "tarjetas/polkit_linux.hpp"

namespace duvanta {

// What differs between the running program and a test of it.
struct OpcionesLinux {
  FuentesDns dns;
  RutasElevacion elevacion;
  // The program: what the one consent installs and the copy is compared with, and what the
  // switch modes run when this process is root. By default this process's running image
  // (/proc/self/exe), never the path it was started by.
  std::optional<std::filesystem::path> programa;
  // The user the program runs for, whom the worker's record must name; by default this
  // process's real user id.
  std::optional<uid_t> usuario;
  // Whether this process already runs as root (then the modes need no consent); by default
  // its effective user id decides.
  std::optional<bool> como_root;
  // How long a worker's run is waited for: the worker bounds itself within it. Once it says
  // it waits for another run, only `espera_otra_corrida` more.
  std::chrono::milliseconds limite_corrida{std::chrono::seconds(130)};
  std::chrono::milliseconds espera_otra_corrida{std::chrono::seconds(20)};
};

// Linux: kernel facts for adapters; NetworkManager as the user where it manages both
// adapters and lets this user control the network, else polkit and the worker; /proc for
// browser processes.
class SistemaLinux : public Sistema {
 public:
  SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
               Lanzador lanzador = lanzar_proceso_visible, OpcionesLinux opciones = {});
  // Waits for the run under way, if any.
  ~SistemaLinux() override;

  std::string nombre_so() override;
  std::filesystem::path carpeta_ajustes() override;
  std::filesystem::path carpeta_sesion() override;
  Resultado<std::filesystem::path> ruta_ejecutable() override;
  std::vector<Tarjeta> leer_tarjetas() override;
  void usar_eleccion(Eleccion* eleccion) override;
  bool tareas_listas() override;
  Resultado<void> preparar() override;
  void tarea_elevada(Modo modo) override;
  Resultado<void> tarea_elevada_y_esperar(Modo modo) override;
  bool permiso_de_red_negado() override;
  RevisionSalida revisar_salida(const std::string& principal, const std::string& tarjeta) override;
  std::vector<Navegador> buscar_navegadores() override;
  Resultado<uint32_t> lanzar_navegador(const std::filesystem::path& programa,
                                       const std::vector<std::string>& argumentos) override;
  std::vector<ProcesoPerfil> procesos_del_perfil() override;
  void cerrar_navegador() override;
  std::map<std::string, std::string> extraer_iconos(
      const std::vector<Navegador>& navegadores) override;

 private:
  Resultado<std::filesystem::path> programa();
  bool como_root() const;
  Config eleccion() const;
  // How a mode runs for this user and these choices, decided here alone.
  enum class Via { nm, nm_negado, trabajador };
  // Asked of NetworkManager again when the adapters chosen change, else at most this often
  // (the page asks on every poll).
  static constexpr std::chrono::seconds VALIDEZ_VIA{30};
  Via via(const Config& config);
  // One mode on the choices held now: in this process through NetworkManager (Via::nm),
  // else through the worker; what it fixed is recorded in the choices. On the runs' own
  // thread.
  Resultado<RespuestaTrabajador> correr_modo(Modo modo);
  // Queues a run on the one thread that does them all, one at a time.
  std::shared_future<Resultado<void>> encolar(Modo modo);

  Ejecutor& ejecutor_;
  Reloj& reloj_;
  LeerEntorno entorno_;
  Lanzador lanzador_;
  OpcionesLinux opciones_;
  std::atomic<Eleccion*> eleccion_{nullptr};
  // The last answer of via(), for these adapters, until `hasta`.
  struct ViaVista {
    std::string tarjeta, principal;
    Via via;
    std::chrono::steady_clock::time_point hasta;
  };
  std::mutex via_mutex_;
  std::optional<ViaVista> via_vista_;
  // The runs, one at a time in the order asked: a pool of one thread of their own (the
  // program's pool runs many jobs at once).
  ColaTrabajos corridas_{1, std::chrono::seconds(30)};
};

}  // namespace duvanta
