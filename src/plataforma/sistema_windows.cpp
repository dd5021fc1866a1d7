#include "plataforma/sistema_windows.hpp"

#include "lib/constantes.hpp"
#include "lib/texto.hpp"
#include "navegadores/catalogo.hpp"
#include "navegadores/descubrimiento_windows.hpp"
#include "navegadores/iconos_windows.hpp"
#include "navegadores/lanzamiento.hpp"
#include "navegadores/procesos_windows.hpp"
#include "tarjetas/inventario_windows.hpp"
#include "tarjetas/scripts_modo_windows.hpp"
#include "tarjetas/tareas_windows.hpp"

namespace duvanta {

// The executor and the clock are held by reference and must outlive this object; the callables are
// moved in and owned.
SistemaWindows::SistemaWindows(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
                               std::function<Resultado<std::filesystem::path>()> ruta_ejecutable,
                               Lanzador lanzador, NativosWindows nativos)
    : ejecutor_(ejecutor),
      reloj_(reloj),
      entorno_(std::move(entorno)),
      ruta_ejecutable_(std::move(ruta_ejecutable)),
      lanzador_(std::move(lanzador)),
      nativos_(std::move(nativos)) {}

std::string SistemaWindows::nombre_so() { return "windows"; }

std::filesystem::path SistemaWindows::carpeta_ajustes() {
  // The user's temporary folder, as GetTempPath finds it.
  std::filesystem::path temporal = "C:\\Windows\\Temp";
  for (const char* variable : {"TMP", "TEMP", "USERPROFILE"}) {
    // An empty variable counts as unset. With TMP empty and TEMP set to D:\T the result is D:\T;
    // with none of the three usable, the fixed folder above stays.
    if (auto v = entorno_(variable); v && !v->empty()) {
      temporal = ruta_de_utf8(*v);
      break;
    }
  }
  return carpeta_ajustes_windows(entorno_, temporal);
}

Resultado<std::filesystem::path> SistemaWindows::ruta_ejecutable() { return ruta_ejecutable_(); }

std::vector<Tarjeta> SistemaWindows::leer_tarjetas() { return leer_tarjetas_windows(ejecutor_); }
void SistemaWindows::usar_eleccion(Eleccion* eleccion) { eleccion_ = eleccion; }

Resultado<void> SistemaWindows::preparar() {
  return preparar_windows(ejecutor_, entorno_, ruta_ejecutable_());
}
bool SistemaWindows::tareas_listas() { return tareas_listas_windows(ejecutor_, ruta_ejecutable_()); }
void SistemaWindows::tarea_elevada(Modo modo) { tarea_elevada_windows(ejecutor_, modo); }
// The task itself records `ajustadas` in the settings file; the program's copy follows its
// answer.
Resultado<void> SistemaWindows::tarea_elevada_y_esperar(Modo modo) {
  auto respuesta = tarea_elevada_y_esperar_windows(ejecutor_, reloj_, modo, carpeta_ajustes());
  if (!respuesta) return fallo(respuesta.error());
  if (Eleccion* e = eleccion_; e && !respuesta->ajustadas.empty()) e->anotar_ajustadas(respuesta->ajustadas);
  return {};
}

std::vector<Navegador> SistemaWindows::buscar_navegadores() {
  // The type of the first argument picks the overload: the native reader or the executor.
  if (nativos_.app_paths) return detectar_navegadores_windows(nativos_.app_paths, entorno_, es_archivo_regular);
  return detectar_navegadores_windows(ejecutor_, entorno_, es_archivo_regular);
}
Resultado<uint32_t> SistemaWindows::lanzar_navegador(const std::filesystem::path& programa,
                                                     const std::vector<std::string>& argumentos) {
  return lanzador_(programa, argumentos);
}
std::vector<ProcesoPerfil> SistemaWindows::procesos_del_perfil() {
  const auto rutas = rutas_de_perfiles(carpeta_ajustes());
  if (nativos_.procesos_del_perfil) return nativos_.procesos_del_perfil(rutas);
  return procesos_del_perfil_windows(ejecutor_, rutas);
}
void SistemaWindows::cerrar_navegador() {
  const auto rutas = rutas_de_perfiles(carpeta_ajustes());
  std::function<std::vector<ProcesoPerfil>()> escanear;
  // Captures the local folder list by reference, so it is valid only during the call below.
  // Without a native scan, the function is passed on empty.
  if (nativos_.procesos_del_perfil) escanear = [&] { return nativos_.procesos_del_perfil(rutas); };
  cerrar_navegador_windows(ejecutor_, reloj_, rutas, escanear);
}
std::map<std::string, std::string> SistemaWindows::extraer_iconos(
    const std::vector<Navegador>& navegadores) {
  return extraer_iconos_windows(ejecutor_, navegadores);
}

}  // namespace duvanta
