#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resultado.hpp"

namespace duvanta {

// One child run of the elevated worker or another root step: the one launcher for pkexec
// and for direct children.
struct OrdenHijo {
  std::vector<std::string> orden;  // the program (looked up in PATH) and its arguments
  // "NAME=value"; nullopt: this process's own environment.
  std::optional<std::vector<std::string>> entorno;
  std::string entrada;     // its whole standard input
  int descriptor_entrada = -1;  // else this open file as its standard input
  // Else its standard input handed over piece by piece: `escribir` sends one piece and
  // answers false once the child stopped reading.
  std::function<void(const std::function<bool(std::string_view)>& escribir)> entrada_por_partes;
  bool por_pkexec = false;  // 126 and 127 are then pkexec's own answers
  // How long the whole run is waited for; nullopt: as long as it takes (a person answers).
  std::optional<std::chrono::milliseconds> limite;
  // How long it is waited for once it said (AVISO_ESPERA) that it waits for another run.
  std::optional<std::chrono::milliseconds> limite_en_espera;
};

// How a run ended. A run not waited for to its end is left to finish and reaped in the
// background; its output is drained there, or closed when it was still waiting for another
// run (en_espera), so that it can tell nobody waits for it any more.
struct FinHijo {
  enum class Como { termino, limite, en_espera };
  Como como = Como::termino;
  uint32_t codigo = 0;  // exit status, or 128 + the signal
  int senal = 0;        // the signal that ended it, 0 when it exited
  std::string salida;   // standard output (at most 64 KiB)
  std::string errores;  // standard error (at most 64 KiB)
};

// Starts the child with only the three standard descriptors (stdin a socket, so that
// writing to a child that already ended raises no SIGPIPE) and waits for it as `orden` says.
// Errors only when it could not start.
Resultado<FinHijo> lanzar_hijo(const OrdenHijo& orden);

// The exit rule: what a run that ended says when it failed.
enum class FalloHijo { ninguno, sin_permiso, detenido, con_error };
FalloHijo fallo_de(const FinHijo& fin, bool por_pkexec);

// The last non-empty line of a child's output, trimmed and at most 1000 bytes of valid text.
std::string ultima_linea(std::string_view texto);

}  // namespace duvanta
