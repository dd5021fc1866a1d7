/*
 * Adapts the system interface to Windows by passing the injected executor, clock and environment
 * reader to free functions, so the choice of a real or fake machine is made by whoever builds the
 * object. The settings folder is the only answer worked out here, and it is looked up again on
 * each call.
 */
#include "tarjetas/sistema_windows.hpp"

#include "lib/constantes.hpp"
#include "navegadores/catalogo.hpp"
#include "navegadores/descubrimiento.hpp"
#include "navegadores/iconos.hpp"
#include "navegadores/lanzamiento.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

SistemaWindows::SistemaWindows(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
                               std::function<Resultado<std::filesystem::path>()> ruta_ejecutable)
    : ejecutor_(ejecutor),
      reloj_(reloj),
      entorno_(std::move(entorno)),
      ruta_ejecutable_(std::move(ruta_ejecutable)) {}

std::string SistemaWindows::nombre_so() { return "windows"; }

std::filesystem::path SistemaWindows::carpeta_ajustes() {
  // The user's temporary folder, as GetTempPath finds it.
  std::filesystem::path temporal = "C:\\Windows\\Temp";
  // The first variable that is set and not empty wins, so an empty TMP with TEMP=D:\t gives D:\t.
  // With none of the three, the fixed folder above stays.
  for (const char* variable : {"TMP", "TEMP", "USERPROFILE"}) {
    if (auto v = entorno_(variable); v && !v->empty()) {
      temporal = *v;
      break;
    }
  }
  return carpeta_ajustes_windows(entorno_, temporal);
}

Resultado<std::filesystem::path> SistemaWindows::ruta_ejecutable() { return ruta_ejecutable_(); }

// Adapters: inventario_windows.cpp, scripts_modo_windows.cpp; elevated tasks: tareas_windows.cpp.
// Browsers: src/navegadores.
std::vector<Navegador> SistemaWindows::buscar_navegadores() {
  return detectar_navegadores_windows(ejecutor_, entorno_, es_archivo_regular);
}
// Does not go through ejecutor_, so an executor injected for a test neither sees nor stops this
// launch.
Resultado<uint32_t> SistemaWindows::lanzar_navegador(const std::filesystem::path& programa,
                                                     const std::vector<std::string>& argumentos) {
  return lanzar_proceso_visible(programa, argumentos);
}
std::vector<ProcesoPerfil> SistemaWindows::procesos_del_perfil() {
  return procesos_del_perfil_windows(ejecutor_);
}
void SistemaWindows::cerrar_navegador() { cerrar_navegador_windows(ejecutor_, reloj_); }
std::map<std::string, std::string> SistemaWindows::extraer_iconos(
    const std::vector<Navegador>& navegadores) {
  return extraer_iconos_windows(ejecutor_, navegadores);
}

}  // namespace duvanta
