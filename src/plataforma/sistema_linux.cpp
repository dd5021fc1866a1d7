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
#include "tarjetas/linea_carpeta.hpp"
#include "tarjetas/nombres_enlace.hpp"
#include "tarjetas/trabajador_linux.hpp"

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
  return std::filesystem::path("/proc/self/exe");
}

bool SistemaLinux::como_root() const { return opciones_.como_root.value_or(geteuid() == 0); }

std::vector<Tarjeta> SistemaLinux::leer_tarjetas() { return leer_tarjetas_linux(entorno_, opciones_.dns); }

// The folder the program named on standard input; else, under pkexec, the user's usual one;
// else this process's own. Read with that user's identity either way.
Resultado<std::filesystem::path> SistemaLinux::carpeta_trabajador(const std::optional<UsuarioInvocante>& usuario) {
  if (!carpeta_pedida_) carpeta_pedida_ = leer_carpeta_pedida(0, std::chrono::seconds(2));
  if (!*carpeta_pedida_) return fallo(carpeta_pedida_->error());
  if (**carpeta_pedida_) return ***carpeta_pedida_;
  return usuario ? usuario->carpeta_ajustes : carpeta_ajustes();
}
Resultado<Config> SistemaLinux::cargar_config_trabajador() {
  auto usuario = usuario_invocante(entorno_);
  auto carpeta = carpeta_trabajador(usuario);
  if (!carpeta) return fallo(carpeta.error());
  return cargar_config_como(usuario, *carpeta);
}
Resultado<void> SistemaLinux::anotar_ajustadas_trabajador(const Config& leida,
                                                          const std::vector<std::string>& ajustadas) {
  auto usuario = usuario_invocante(entorno_);
  auto carpeta = carpeta_trabajador(usuario);
  if (!carpeta) return fallo(carpeta.error());
  return anotar_ajustadas_como(usuario, *carpeta, leida, ajustadas);
}

Resultado<void> SistemaLinux::reservar_trabajador() { return reservar_trabajador_linux(entorno_); }
// Only the adapters this worker's own inventory lists, by valid names.
Resultado<Config> SistemaLinux::revisar_config_trabajador(const Config& config) {
  return revisar_nombres(config, nombres_listados_linux(entorno_));
}

void SistemaLinux::ejecutar_cambio(Modo modo, const Config& config) {
  // pkexec leaves a bare environment; the network tools live in the sbin folders.
  if (!entorno_("PATH")) setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 0);
  EjecutorConLimite limitado(ejecutor_, LIMITE_HIJO);
  ejecutar_cambio_linux(limitado, reloj_, modo, config);
}

bool SistemaLinux::tareas_listas() {
  return como_root() || tareas_listas_linux(opciones_.elevacion, programa(), opciones_.usuario.value_or(getuid()));
}
Resultado<void> SistemaLinux::preparar() {
  if (como_root()) return {};
  return preparar_linux(opciones_.elevacion, programa(), opciones_.usuario.value_or(getuid()));
}
// The worker is told this program's settings folder on its standard input.
Resultado<void> SistemaLinux::lanzar_modo(Modo modo, Reloj* espera) {
  auto p = programa();
  if (!p) return fallo(p.error());
  auto linea = linea_carpeta(carpeta_ajustes());
  if (!linea) return fallo(linea.error());
  const auto variables = entorno_tarea(entorno_);
  const bool root = como_root();
  return lanzar_tarea(orden_tarea(opciones_.elevacion, *p, root, modo), espera, &variables, *linea, !root);
}
void SistemaLinux::tarea_elevada(Modo modo) { (void)lanzar_modo(modo, nullptr); }
Resultado<void> SistemaLinux::tarea_elevada_y_esperar(Modo modo) { return lanzar_modo(modo, &reloj_); }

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
