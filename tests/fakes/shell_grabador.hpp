#pragma once
#include <string>
#include <vector>

#include "lib/shell.hpp"

namespace duvanta::prueba {

// Records what the core asked of the window shell, one text per call.
class ShellGrabador final : public Shell {
 public:
  void emitir(const std::string& evento, const nlohmann::json& carga) override {
    llamadas.push_back("emitir " + evento + " " + carga.dump());
  }
  void mostrar_ventana() override { llamadas.push_back("mostrar_ventana"); }
  void fijar_bandeja(bool activo, const std::string& tooltip) override {
    llamadas.push_back(std::string("bandeja ") + (activo ? "activa" : "detenida") + " " + tooltip);
  }
  void fijar_menu(const std::string& boton, const std::string& navegador, bool activo) override {
    llamadas.push_back("menu " + boton + " | " + navegador + (activo ? " (activo)" : " (inactivo)"));
  }
  void fijar_tema(Tema tema) override { llamadas.push_back("tema " + std::to_string(int(tema))); }

  std::vector<std::string> llamadas;
};

}  // namespace duvanta::prueba
