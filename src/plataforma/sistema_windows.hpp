#pragma once
#include <atomic>
#include <functional>

#include "lib/carpeta_ajustes.hpp"
#include "lib/reloj.hpp"
#include "lib/sistema.hpp"
#include "navegadores/descubrimiento_windows.hpp"
#include "navegadores/lanzamiento.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {

// System calls that stand in for a child process where Windows gives the same facts directly,
// so the status poll on the window's thread starts no PowerShell. Empty members keep the
// scripts and tools (the portable build and its tests use those).
struct NativosWindows {
  // Win32_Process script; takes the profile folders (rutas_de_perfiles)
  std::function<std::vector<ProcesoPerfil>(const std::vector<std::string>&)> procesos_del_perfil;
  LeerAppPaths app_paths;                                            // reg.exe query
};

// Windows: PowerShell scripts and the Windows tools, run through the Ejecutor. Portable:
// it only builds texts and runs child processes, so it is compiled and tested everywhere.
class SistemaWindows : public Sistema {
 public:
  SistemaWindows(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
                 std::function<Resultado<std::filesystem::path>()> ruta_ejecutable,
                 Lanzador lanzador = lanzar_proceso_visible, NativosWindows nativos = {});

  std::string nombre_so() override;
  std::filesystem::path carpeta_ajustes() override;
  Resultado<std::filesystem::path> ruta_ejecutable() override;
  std::vector<Tarjeta> leer_tarjetas() override;
  void usar_eleccion(Eleccion* eleccion) override;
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
  Ejecutor& ejecutor_;
  Reloj& reloj_;
  LeerEntorno entorno_;
  Lanzador lanzador_;
  std::function<Resultado<std::filesystem::path>()> ruta_ejecutable_;
  NativosWindows nativos_;
  std::atomic<Eleccion*> eleccion_{nullptr};
};

}  // namespace duvanta
