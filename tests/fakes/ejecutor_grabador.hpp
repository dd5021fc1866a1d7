#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lib/ejecutor.hpp"

namespace duvanta::prueba {

struct Llamada {
  std::string programa;
  std::vector<std::string> argumentos;
};

// Records every run and answers from a script: a responder function when set, else queued
// answers in order, else an empty successful run.
class EjecutorGrabador final : public Ejecutor {
 public:
  using Respuesta = Resultado<SalidaProceso>;

  Respuesta ejecutar_oculto(const std::string& programa,
                            const std::vector<std::string>& argumentos) override {
    llamadas.push_back({programa, argumentos});
    if (responder) return responder(llamadas.back());
    if (!respuestas.empty()) {
      Respuesta r = respuestas.front();
      respuestas.pop_front();
      return r;
    }
    return SalidaProceso{};
  }

  // Started processes are only recorded.
  Resultado<void> lanzar_oculto(const std::string& programa,
                                const std::vector<std::string>& argumentos) override {
    lanzadas.push_back({programa, argumentos});
    return {};
  }

  void responder_salida(std::string salida, uint32_t codigo = 0) {
    respuestas.push_back(SalidaProceso{codigo, std::move(salida), ""});
  }

  std::vector<Llamada> llamadas;
  std::vector<Llamada> lanzadas;
  std::deque<Respuesta> respuestas;
  std::function<Respuesta(const Llamada&)> responder;
};

}  // namespace duvanta::prueba
