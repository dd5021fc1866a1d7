#include "plataforma/sistema_linux.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "lib/constantes.hpp"
#include "navegadores/descubrimiento_linux.hpp"
#include "navegadores/iconos_linux.hpp"
#include "navegadores/lanzamiento.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"
#include "tarjetas/ajustes_usuario_linux.hpp"
#include "tarjetas/cambio_linux.hpp"

namespace duvanta {

SistemaLinux::SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno, Lanzador lanzador,
                           OpcionesLinux opciones)
    : ejecutor_(ejecutor),
      reloj_(reloj),
      entorno_(std::move(entorno)),
      lanzador_(std::move(lanzador)),
      opciones_(std::move(opciones)) {}

std::string SistemaLinux::nombre_so() { return "linux"; }

std::filesystem::path SistemaLinux::carpeta_ajustes() {
  std::error_code ec;
  auto temporal = std::filesystem::temp_directory_path(ec);
  if (ec) temporal = "/tmp";
  return carpeta_ajustes_linux(entorno_, temporal);
}

Resultado<std::filesystem::path> SistemaLinux::ruta_ejecutable() {
  std::error_code ec;
  auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fallo(ec.message());
  return ruta;
}

Resultado<std::filesystem::path> SistemaLinux::programa() {
  if (opciones_.programa) return *opciones_.programa;
  return ruta_ejecutable();
}

bool SistemaLinux::como_root() const { return opciones_.como_root.value_or(geteuid() == 0); }

std::vector<Tarjeta> SistemaLinux::leer_tarjetas() { return leer_tarjetas_linux(entorno_, opciones_.dns); }

// Under pkexec the worker acts for the user who asked: that user's settings folder, read and
// written with that user's identity.
std::filesystem::path SistemaLinux::carpeta_trabajador(const std::optional<UsuarioInvocante>& usuario) {
  return usuario ? usuario->carpeta_ajustes : carpeta_ajustes();
}
Config SistemaLinux::cargar_config_trabajador() {
  auto usuario = usuario_invocante(entorno_);
  return cargar_config_como(usuario, carpeta_trabajador(usuario));
}
void SistemaLinux::guardar_config_trabajador(const Config& config) {
  auto usuario = usuario_invocante(entorno_);
  guardar_config_como(usuario, carpeta_trabajador(usuario), config);
}

void SistemaLinux::ejecutar_cambio(Modo modo, const Config& config) {
  // pkexec leaves a bare environment; the network tools live in the sbin folders.
  if (!entorno_("PATH")) setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 0);
  ejecutar_cambio_linux(ejecutor_, reloj_, modo, config);
}

bool SistemaLinux::tareas_listas() {
  return como_root() || tareas_listas_linux(opciones_.elevacion, programa());
}
Resultado<void> SistemaLinux::preparar() {
  if (como_root()) return {};
  return preparar_linux(opciones_.elevacion, ejecutor_, programa());
}
void SistemaLinux::tarea_elevada(Modo modo) {
  auto p = programa();
  if (!p) return;
  const auto variables = entorno_tarea(entorno_);
  lanzar_tarea(orden_tarea(opciones_.elevacion, *p, como_root(), modo), nullptr, &variables);
}
void SistemaLinux::tarea_elevada_y_esperar(Modo modo) {
  auto p = programa();
  if (!p) return;
  const auto variables = entorno_tarea(entorno_);
  lanzar_tarea(orden_tarea(opciones_.elevacion, *p, como_root(), modo), &reloj_, &variables);
}

std::vector<Navegador> SistemaLinux::buscar_navegadores() {
  return detectar_navegadores_linux(entorno_);
}
Resultado<uint32_t> SistemaLinux::lanzar_navegador(const std::filesystem::path& programa,
                                                   const std::vector<std::string>& argumentos) {
  return lanzador_(programa, argumentos);
}
std::vector<ProcesoPerfil> SistemaLinux::procesos_del_perfil() {
  return procesos_de_perfiles(rutas_de_perfiles(carpeta_ajustes()));
}
void SistemaLinux::cerrar_navegador() { cerrar_perfiles(rutas_de_perfiles(carpeta_ajustes()), reloj_); }
std::map<std::string, std::string> SistemaLinux::extraer_iconos(
    const std::vector<Navegador>& navegadores) {
  return extraer_iconos_linux(navegadores, entorno_);
}

}  // namespace duvanta
