/*
 * Stands in for the Shell in tests: each override formats its arguments as text and appends it to
 * one mutex-guarded list, which a test reads back to compare.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "lib/shell.hpp"

namespace duvanta::prueba {

// Records every Shell call as one text, in order.
class ShellGrabador final : public Shell {
 public:
  void emitir(const std::string& evento, const nlohmann::ordered_json& carga) override {
    // An ordered_json dumps its keys in insertion order, so expected texts must use that order:
    // {"b":1,"a":2} stays so.
    anotar("emitir " + evento + " " + carga.dump());
  }
  void mostrar_ventana() override { anotar("mostrar"); }
  void fijar_bandeja(EstadoBandeja estado, const std::string& tooltip) override {
    // Any state besides the two tested reads "detenido".
    const char* nombre = estado == EstadoBandeja::activo       ? "activo"
                         : estado == EstadoBandeja::sin_salida ? "sin-salida"
                                                               : "detenido";
    anotar(std::string("bandeja ") + nombre + " " + tooltip);
  }
  void fijar_menu(const std::string& boton, const std::string& navegador, bool activo) override {
    anotar("menu " + boton + "|" + navegador + "|" + (activo ? "si" : "no"));
  }
  void fijar_tema(Tema tema) override {
    anotar(std::string("tema ") +
           (tema == Tema::oscuro ? "oscuro" : tema == Tema::claro ? "claro" : "sistema"));
  }
  void cerrar_ventana() override { anotar("cerrar"); }
  void notificar(const std::string& titulo, const std::string& texto) override {
    anotar("notificar " + titulo + "|" + texto);
  }

  // Returns a copy made under the lock, so a test can walk it while other threads still append.
  std::vector<std::string> llamadas() {
    std::lock_guard g(m_);
    return llamadas_;
  }

 private:
  // Text is built before locking; list order is the order of taking the lock.
  void anotar(std::string texto) {
    std::lock_guard g(m_);
    llamadas_.push_back(std::move(texto));
  }
  std::mutex m_;
  std::vector<std::string> llamadas_;
};

}  // namespace duvanta::prueba
