#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "proxy/apreton.hpp"
#include "proxy/ipv4.hpp"

namespace duvanta {

// Thin wrappers over the system's IPv4 sockets, so the proxy is written once. A socket is an
// int on every system (-1: none); child processes never inherit one. Calls interrupted by a
// signal are retried inside.

int zocalo_tcp();
int zocalo_udp();
void cerrar_zocalo(int s);
// Closes with a zero linger: the peer gets a reset, not the end of the stream.
void cortar_zocalo(int s);
// Text of the last failed socket call on this thread.
std::string error_zocalo();
// Code of the last failed socket call on this thread (errno; the WSA code on Windows).
int codigo_error_zocalo();
// Whether such a code says the call would have waited (a non-blocking socket).
bool error_de_espera(int codigo);
// Why an outgoing connect failed, from such a code.
ErrorSalida error_salida(int codigo);
// The pending error of a socket whose non-blocking connect has ended (0: connected).
int error_pendiente(int s);

bool ligar_zocalo(int s, Ipv4 ip, uint16_t puerto);
bool escuchar_zocalo(int s, int cola);
bool modo_no_bloqueante(int s, bool activo);
// Receive time-out of every later read; zero removes it.
bool espera_recepcion(int s, std::chrono::milliseconds espera);
bool cerrar_envio(int s);

// One send or receive: bytes moved, 0 at the end of the stream (receive), -1 on error.
// Sending to a peer that went away is an error, never a signal.
long enviar_zocalo(int s, const void* datos, size_t n);
long recibir_zocalo(int s, void* datos, size_t n);
long enviar_a(int s, const void* datos, size_t n, Ipv4 ip, uint16_t puerto);
// One datagram and its sender; a datagram longer than `n` is an error.
long recibir_de(int s, void* datos, size_t n, Ipv4& ip, uint16_t& puerto);

// A waiting connection, in blocking mode, or -1; `vacia` tells whether none was waiting (as
// against an error).
int aceptar_zocalo(int escucha, bool& vacia);
// Waits up to `ms` for the socket to become readable (or to fail).
bool esperar_lectura(int s, int ms);

// What one socket is waited for, and what it was found ready for.
struct EsperaZocalo {
  int s = -1;
  bool leer = false, escribir = false;
  bool legible = false, escribible = false;
};
// Waits up to `ms` (negative: without limit) until one socket is ready as asked; a failed or
// reset socket shows ready for what it was asked. Each socket is asked for something.
// False when the wait itself failed; nothing ready on a time-out.
bool esperar_zocalos(std::span<EsperaZocalo> esperas, int ms);

enum class Conectado { si, no };
// Connects a blocking socket within `espera`, and leaves it blocking. On failure the socket
// error says why (a time-out as ETIMEDOUT / WSAETIMEDOUT).
Conectado conectar_con_espera(int s, Ipv4 destino, uint16_t puerto, std::chrono::milliseconds espera);

// Binds `s` to `ip`, port 0, so that its packets leave through the adapter that owns the
// address. On Linux also to that link, packets there following the destination's route:
// `enlace` when the caller knows it (a route's link), looked up when it is 0 or gone or the
// bind to it fails. Windows needs the address alone.
bool ligar_a_tarjeta(int s, Ipv4 ip, unsigned enlace = 0);
// 16 bits from the system's random source, for DNS query IDs.
uint16_t id_aleatorio();

// Local address and port of a bound socket.
std::optional<std::pair<Ipv4, uint16_t>> direccion_local(int s);

}  // namespace duvanta
