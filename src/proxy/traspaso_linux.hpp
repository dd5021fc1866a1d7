#pragma once
// One direction of a tunnel: copies through a shared buffer until it has moved enough for
// splice to pay; then it gets a pipe of its own, given back after a while unused.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace duvanta::relevo {

// One socket of a tunnel and what the last events said it is ready for.
struct Extremo {
  int fd = -1;
  bool leer = false;
  bool escribir = false;
  bool fin = false;  // end of stream or error seen: read until the system says so
  bool roto = false;  // error or hang-up seen (while connecting: the connect failed)
};

// One direction: what was read and not yet written sits in `pendiente` or in the pipe.
struct Sentido {
  Extremo* de;
  Extremo* a;
  std::unique_ptr<uint8_t[]> pendiente;
  size_t inicio = 0, fin = 0;
  int tubo_lectura = -1, tubo_escritura = -1;
  size_t en_tubo = 0;
  size_t capacidad = 0;
  uint64_t movidos = 0;
  unsigned uso = 0;         // sweep period of the last bytes moved through the pipe
  bool con_tubo_en_lista = false;
  bool origen_acabado = false;
  bool hecho = false;
  bool cortado = false;  // ended by a read or write error: the tunnel is reset

  Sentido(Extremo* d, Extremo* a_) : de(d), a(a_) {}
  ~Sentido() { soltar_tubo(); }
  void soltar_tubo();
};

// `turno`: the direction stopped after its share and has more to move.
enum class Paso { espera, turno };

// Holds `n` bytes to be written before anything read later.
void guardar_pendiente(Sentido& s, const uint8_t* datos, size_t n);

// What the directions of one loop share: the copy buffer and the list of pipes in use.
class Traspaso {
 public:
  using Instante = std::chrono::steady_clock::time_point;

  // The copy buffer exists while the loop runs.
  void abrir();
  void cerrar();

  // Moves what it can in `s`, adding the bytes written to `datos`.
  Paso mover_y_anotar(Sentido& s, std::atomic<uint64_t>& datos);
  // Before `s` goes away.
  void olvidar(Sentido& s);
  // Gives back the pipes of directions that moved nothing since the last sweep; such a
  // direction copies again until it has moved enough for a pipe to pay.
  void barrer(Instante ahora);
  // When the next sweep is due; nothing while no direction holds a pipe.
  std::optional<Instante> proximo_barrido() const;

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  std::vector<Sentido*> con_tubo_;
  unsigned periodo_ = 1;
  Instante proximo_barrido_{};
};

}  // namespace duvanta::relevo
