#pragma once
// The SOCKS5 handshake of one connection as a state machine: bytes and results in, orders out.
// It does no I/O; the Linux event loop and the Windows connection threads drive it, so both
// answer every case with the same bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "proxy/ipv4.hpp"
#include "proxy/socks5.hpp"

namespace duvanta {

// Every read of a handshake waits at most this long.
inline constexpr std::chrono::milliseconds ESPERA_SALUDO = std::chrono::seconds(30);
// Time an outgoing connect may take.
inline constexpr std::chrono::milliseconds TIEMPO_CONEXION = std::chrono::seconds(12);
// Times a connection looks the route's link up again after a failed connect.
inline constexpr int BUSQUEDAS_DE_ENLACE = 1;

// Why an outgoing connect failed, whatever system said it.
enum class ErrorSalida : uint8_t {
  ligado,        // no socket, or it could not be bound to the adapter's address or link
  rechazada,     // the destination refused it
  inalcanzable,  // no route to the destination's network or host
  agotada,       // no answer within the time allowed
  otro,
};

// The reply code for a failed outgoing connect.
CodigoSocks codigo_de_fallo(ErrorSalida error);

enum class Orden : uint8_t {
  leer,           // read from the client into hueco(), then recibidos(); within plazo()
  resolver,       // look nombre() up, then resuelto()
  conectar,       // connect from origen() through link enlace() to destino():puerto(), within
                  // plazo(); then conectado() or fallo_conexion()
  buscar_enlace,  // find the link that holds origen() now, then enlace_hallado()
  tunel,          // established: relay, first sending pendientes() to the destination
  cerrar,         // close the connection
};

// One step: write `respuesta` to the client (whole; on failure close), then follow `orden`.
struct Accion {
  std::span<const uint8_t> respuesta;
  Orden orden = Orden::leer;
};

class ApretonSocks {
 public:
  // `origen`: the adapter's address (none: every request is answered 04); `enlace`: the
  // link that held it when the route was taken (0: unknown).
  ApretonSocks(std::optional<Ipv4> origen, unsigned enlace) : origen_(origen), enlace_(enlace) {}

  // Events. Each answers the next step.
  Accion empezar() { return {{}, Orden::leer}; }
  std::span<uint8_t> hueco() { return {datos_ + largo_, sizeof datos_ - largo_}; }
  Accion recibidos(size_t n);
  Accion resuelto(std::optional<Ipv4> ip);
  Accion conectado(Ipv4 ip_local, uint16_t puerto_local);
  Accion fallo_conexion(ErrorSalida error);
  Accion enlace_hallado(unsigned indice);
  // The wait of the last order ran out of time.
  Accion vencido();

  // How long the wait of the last order may take; nothing: no limit of its own.
  std::optional<std::chrono::milliseconds> plazo() const;

  const std::string& nombre() const { return nombre_; }
  std::optional<Ipv4> origen() const { return origen_; }
  unsigned enlace() const { return enlace_; }
  Ipv4 destino() const { return destino_; }
  uint16_t puerto() const { return puerto_; }
  // Bytes the client sent right behind its request: they belong to the tunnel.
  std::span<const uint8_t> pendientes() const { return {datos_, largo_}; }

 private:
  enum class Fase : uint8_t { saludo, peticion, nombre, conectando, enlace, tunel, cerrada };

  Accion pedir(const Peticion& peticion);
  Accion conectar(Ipv4 destino);
  Accion responder(CodigoSocks codigo, Ipv4 ip = {}, uint16_t puerto = 0);
  Accion accion(Orden orden) { return {std::span<const uint8_t>(respuesta_, largo_respuesta_), orden}; }
  void consumir(size_t n);

  std::optional<Ipv4> origen_;
  unsigned enlace_ = 0;
  Fase fase_ = Fase::saludo;
  ErrorSalida error_ = ErrorSalida::otro;  // of the last failed connect
  int busquedas_ = 0;
  Ipv4 destino_{};
  uint16_t puerto_ = 0;
  std::string nombre_;
  // One greeting, one request and what the client sent behind them.
  uint8_t datos_[1024];
  size_t largo_ = 0;
  // The replies of this step: the method choice and one request reply at most.
  uint8_t respuesta_[12];
  size_t largo_respuesta_ = 0;
};

}  // namespace duvanta
