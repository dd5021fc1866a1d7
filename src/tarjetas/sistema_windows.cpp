#include "tarjetas/sistema_windows.hpp"

#include "lib/constantes.hpp"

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
// Filled in by the browser work.
std::vector<Navegador> SistemaWindows::buscar_navegadores() { return {}; }
Resultado<uint32_t> SistemaWindows::lanzar_navegador(const std::filesystem::path&,
                                                     const std::vector<std::string>&) {
  return fallo(std::string(TEXTO_NO_DISPONIBLE));
}
std::vector<ProcesoPerfil> SistemaWindows::procesos_del_perfil() { return {}; }
void SistemaWindows::cerrar_navegador() {}
std::string SistemaWindows::icono_navegador(const Navegador&) { return ""; }

}  // namespace duvanta
