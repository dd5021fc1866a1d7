#pragma once
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lib/constantes.hpp"
#include "lib/sistema.hpp"

namespace duvanta::prueba {

// A Sistema whose answers a test sets up front and whose actions it reads back afterwards
// as one ordered list of texts ("tarea_elevada encender", "inventario", ...).
class SistemaGuionizado : public Sistema {
 public:
  explicit SistemaGuionizado(std::filesystem::path carpeta) : carpeta(std::move(carpeta)) {}

  std::string nombre_so() override { return so; }
  std::filesystem::path carpeta_ajustes() override { return carpeta; }
  Resultado<std::filesystem::path> ruta_ejecutable() override { return ejecutable; }

  // Each call takes the next queued inventory; the last one repeats.
  std::vector<Tarjeta> leer_tarjetas() override {
    anotar("inventario");
    std::lock_guard g(m_);
    if (inventarios.empty()) return {};
    auto r = inventarios.front();
    if (inventarios.size() > 1) inventarios.pop_front();
    return r;
  }
  bool tareas_listas() override {
    anotar("tareas_listas");
    return listas;
  }
  Resultado<void> preparar() override {
    anotar("preparar");
    return resultado_preparar;
  }
  void tarea_elevada(Modo modo) override { anotar("tarea_elevada " + std::string(nombre_modo(modo))); }
  Resultado<void> tarea_elevada_y_esperar(Modo modo) override {
    anotar("tarea_elevada_y_esperar " + std::string(nombre_modo(modo)));
    if (al_esperar) al_esperar(modo);
    return resultado_esperar;
  }
  // Each call takes the next queued review; the last one repeats; none: all in place.
  RevisionSalida revisar_salida(const std::string& principal, const std::string& tarjeta) override {
    anotar("revisar_salida " + principal + " " + tarjeta);
    std::lock_guard g(m_);
    if (revisiones.empty()) return {};
    auto r = revisiones.front();
    if (revisiones.size() > 1) revisiones.pop_front();
    return r;
  }
  std::vector<Navegador> buscar_navegadores() override {
    anotar("buscar_navegadores");
    return navegadores;
  }
  Resultado<uint32_t> lanzar_navegador(const std::filesystem::path& programa,
                                       const std::vector<std::string>& argumentos) override {
    anotar("lanzar " + programa.string());
    argumentos_lanzados = argumentos;
    return resultado_lanzar;
  }
  std::vector<ProcesoPerfil> procesos_del_perfil() override {
    anotar("procesos_del_perfil");
    return procesos;
  }
  void cerrar_navegador() override { anotar("cerrar_navegador"); }
  std::map<std::string, std::string> extraer_iconos(const std::vector<Navegador>& ns) override {
    std::string texto = "extraer_iconos";
    for (const auto& n : ns) texto += " " + n.id;
    anotar(std::move(texto));
    return iconos;
  }

  std::vector<std::string> registro() {
    std::lock_guard g(m_);
    return registro_;
  }

  std::filesystem::path carpeta;
  std::string so = "linux";
  std::filesystem::path ejecutable = "/opt/duvanta/duvanta";
  std::deque<std::vector<Tarjeta>> inventarios;
  std::deque<RevisionSalida> revisiones;
  bool listas = true;
  Resultado<void> resultado_preparar;
  std::vector<Navegador> navegadores;
  Resultado<uint32_t> resultado_lanzar = 4321u;
  std::vector<std::string> argumentos_lanzados;
  std::vector<ProcesoPerfil> procesos;
  std::map<std::string, std::string> iconos;
  // What a waited elevated run answers, and what it does meanwhile (recording `ajustadas`).
  Resultado<void> resultado_esperar;
  std::function<void(Modo)> al_esperar;

 private:
  void anotar(std::string texto) {
    std::lock_guard g(m_);
    registro_.push_back(std::move(texto));
  }
  std::mutex m_;
  std::vector<std::string> registro_;
};

}  // namespace duvanta::prueba
