#pragma once
#include "lib/carpeta_ajustes.hpp"
#include "lib/reloj.hpp"
#include "lib/sistema.hpp"
#include "navegadores/lanzamiento.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {

// Linux: kernel facts for adapters, polkit for elevation, /proc for browser processes.
class SistemaLinux : public Sistema {
 public:
  SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno,
               Lanzador lanzador = lanzar_proceso_visible);

  std::string nombre_so() override;
  std::filesystem::path carpeta_ajustes() override;
  Resultado<std::filesystem::path> ruta_ejecutable() override;
  std::vector<Tarjeta> leer_tarjetas() override;
  void ejecutar_cambio(Modo modo, const Config& config) override;
  bool tareas_listas() override;
  Resultado<void> preparar() override;
  void tarea_elevada(Modo modo) override;
  void tarea_elevada_y_esperar(Modo modo) override;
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
};

}  // namespace duvanta
