#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "lib/resultado.hpp"
#include "proxy/ipv4.hpp"

namespace duvanta {

// One connected TCP socket of the diagnostics, closed when dropped. Errors are the system's
// own texts.
class Conexion {
 public:
  Conexion() = default;
  explicit Conexion(std::intptr_t socket) : socket_(socket) {}
  Conexion(Conexion&& otra) noexcept : socket_(std::exchange(otra.socket_, -1)) {}
  Conexion& operator=(Conexion&& otra) noexcept {
    if (this != &otra) {
      cerrar();
      socket_ = std::exchange(otra.socket_, -1);
    }
    return *this;
  }
  ~Conexion() { cerrar(); }

  Resultado<void> enviar(std::span<const uint8_t> bytes);
  // Bytes read, 0 at the end of the stream, or the error (a receive time-out included).
  Resultado<size_t> recibir(std::span<uint8_t> destino);
  // Receive time-out; a failure to set it is ignored.
  void fijar_espera(std::chrono::milliseconds espera);
  void cerrar();

 private:
  std::intptr_t socket_ = -1;
};

// A blocking TCP connection to 127.0.0.1:puerto.
Resultado<Conexion> conectar_local(uint16_t puerto);

// A TCP connection bound to `origen` and its link, to destino:puerto within 12 seconds,
// the way the proxy connects.
Resultado<Conexion> conectar_desde(Ipv4 origen, Ipv4 destino, uint16_t puerto);

}  // namespace duvanta
