#include "plataforma/sistema_linux.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "lib/constantes.hpp"
#include "navegadores/descubrimiento_linux.hpp"
#include "navegadores/iconos_linux.hpp"
#include "navegadores/lanzamiento.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"

namespace duvanta {

SistemaLinux::SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno, Lanzador lanzador)
    : ejecutor_(ejecutor), reloj_(reloj), entorno_(std::move(entorno)), lanzador_(std::move(lanzador)) {}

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

// Filled in by the adapter, elevation and browser work.
std::vector<Tarjeta> SistemaLinux::leer_tarjetas() { return {}; }
void SistemaLinux::ejecutar_cambio(Modo, const Config&) {}
bool SistemaLinux::tareas_listas() { return false; }
Resultado<void> SistemaLinux::preparar() { return fallo(std::string(TEXTO_NO_DISPONIBLE)); }
void SistemaLinux::tarea_elevada(Modo) {}
void SistemaLinux::tarea_elevada_y_esperar(Modo) {}

std::vector<Navegador> SistemaLinux::buscar_navegadores() {
  return detectar_navegadores_linux(entorno_);
}
Resultado<uint32_t> SistemaLinux::lanzar_navegador(const std::filesystem::path& programa,
                                                   const std::vector<std::string>& argumentos) {
  return lanzador_(programa, argumentos);
}
std::vector<ProcesoPerfil> SistemaLinux::procesos_del_perfil() {
  return procesos_con_marca(MARCA_PERFIL_LINUX);
}
void SistemaLinux::cerrar_navegador() { cerrar_con_marca(MARCA_PERFIL_LINUX, reloj_); }
std::map<std::string, std::string> SistemaLinux::extraer_iconos(
    const std::vector<Navegador>& navegadores) {
  return extraer_iconos_linux(navegadores, entorno_);
}

}  // namespace duvanta
