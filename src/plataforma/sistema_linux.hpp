#pragma once
#include <optional>

#include "lib/carpeta_ajustes.hpp"
#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "lib/sistema.hpp"
#include "navegadores/lanzamiento.hpp"
#include "tarjetas/ajustes_usuario_linux.hpp"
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
};

// Linux: kernel facts for adapters, polkit for elevation, /proc for browser processes.
class SistemaLinux : public Sistema {
 public:
  SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
               Lanzador lanzador = lanzar_proceso_visible, OpcionesLinux opciones = {});

  std::string nombre_so() override;
  std::filesystem::path carpeta_ajustes() override;
  Resultado<std::filesystem::path> ruta_ejecutable() override;
  std::vector<Tarjeta> leer_tarjetas() override;
  Resultado<Config> cargar_config_trabajador() override;
  Resultado<void> anotar_ajustadas_trabajador(const Config& leida,
                                              const std::vector<std::string>& ajustadas) override;
  Resultado<void> reservar_trabajador() override;
  Resultado<Config> revisar_config_trabajador(const Config& config) override;
  void ejecutar_cambio(Modo modo, const Config& config) override;
  bool tareas_listas() override;
  Resultado<void> preparar() override;
  void tarea_elevada(Modo modo) override;
  Resultado<void> tarea_elevada_y_esperar(Modo modo) override;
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
  Resultado<std::filesystem::path> carpeta_trabajador(const std::optional<UsuarioInvocante>& usuario);
  Resultado<void> lanzar_modo(Modo modo, Reloj* espera);

  Ejecutor& ejecutor_;
  Reloj& reloj_;
  LeerEntorno entorno_;
  Lanzador lanzador_;
  OpcionesLinux opciones_;
  // The worker's standard input, read once.
  std::optional<Resultado<std::optional<std::filesystem::path>>> carpeta_pedida_;
};

}  // namespace duvanta
