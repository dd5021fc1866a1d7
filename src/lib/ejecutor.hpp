#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/resultado.hpp"

namespace duvanta {

// A finished child process. Both texts are UTF-8; invalid bytes became U+FFFD.
struct SalidaProceso {
  uint32_t codigo_salida = 0;
  std::string salida;
  std::string errores;

  bool operator==(const SalidaProceso&) const = default;
};

// Runs hidden child processes. Tests of the Windows code replace it with a recording fake.
class Ejecutor {
 public:
  virtual ~Ejecutor() = default;
  // Starts `programa` (found through the normal search order) with each argument passed as
  // one argument, stdin closed and both output streams captured, and waits for it without a
  // time limit. A program that cannot start answers the system's error text.
  virtual Resultado<SalidaProceso> ejecutar_oculto(const std::string& programa,
                                                   const std::vector<std::string>& argumentos) = 0;
  // The same with a time limit: a child still running after `limite` is stopped (with the
  // processes it started) and answers an error. By default, where a child cannot be stopped
  // that way, without the limit.
  virtual Resultado<SalidaProceso> ejecutar_oculto_con_limite(const std::string& programa,
                                                              const std::vector<std::string>& argumentos,
                                                              std::chrono::milliseconds limite) {
    (void)limite;
    return ejecutar_oculto(programa, argumentos);
  }
  // Starts `programa` the same hidden way with no input or output and does not wait for it:
  // the child may outlive this process. A program that cannot start answers the system's
  // error text.
  virtual Resultado<void> lanzar_oculto(const std::string& programa,
                                        const std::vector<std::string>& argumentos) = 0;
};

// Another Ejecutor whose every waited-for child has `limite`.
class EjecutorConLimite final : public Ejecutor {
 public:
  EjecutorConLimite(Ejecutor& base, std::chrono::milliseconds limite) : base_(base), limite_(limite) {}
  Resultado<SalidaProceso> ejecutar_oculto(const std::string& programa,
                                           const std::vector<std::string>& argumentos) override {
    return base_.ejecutar_oculto_con_limite(programa, argumentos, limite_);
  }
  Resultado<SalidaProceso> ejecutar_oculto_con_limite(const std::string& programa,
                                                      const std::vector<std::string>& argumentos,
                                                      std::chrono::milliseconds limite) override {
    return base_.ejecutar_oculto_con_limite(programa, argumentos, std::min(limite, limite_));
  }
  Resultado<void> lanzar_oculto(const std::string& programa, const std::vector<std::string>& argumentos) override {
    return base_.lanzar_oculto(programa, argumentos);
  }

 private:
  Ejecutor& base_;
  std::chrono::milliseconds limite_;
};

Ejecutor& ejecutor_real();

// One command line in the Windows convention (CommandLineToArgvW / the C runtime's rules),
// so that each argument reaches the child whole.
std::string linea_comandos_windows(const std::string& programa,
                                   const std::vector<std::string>& argumentos);

}  // namespace duvanta
