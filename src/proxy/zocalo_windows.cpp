// Winsock. Sockets are created without handle inheritance; SOCKET values fit an int.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "lib/texto_windows.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

// Goes through unsigned so that widening to the 64-bit SOCKET fills with zeros instead of copying
// the sign bit.
SOCKET S(int s) { return static_cast<SOCKET>(static_cast<unsigned>(s)); }

// Winsock is started once, before the first socket, and never cleaned up: detached proxy
// threads may still use it while the process exits.
bool red_lista() {
  // A static local is initialised once even when several threads arrive together, and the result
  // is kept: after a failed start, every later call returns false and nuevo creates no socket.
  static const bool lista = [] {
    WSADATA datos;
    return WSAStartup(MAKEWORD(2, 2), &datos) == 0;
  }();
  return lista;
}

// Both socket kinds are made here, which is what guarantees that Winsock is running before any
// other call in this namespace gets a valid socket.
int nuevo(int tipo, int protocolo) {
  if (!red_lista()) return -1;
  SOCKET s = WSASocketW(AF_INET, tipo, protocolo, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  return static_cast<int>(s);
}

sockaddr_in direccion(Ipv4 ip, uint16_t puerto) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_addr, ip.data(), 4);
  a.sin_port = htons(puerto);
  return a;
}

// Winsock takes lengths as int. A larger count is cut to 0x7fffffff, so a send may move less than
// was asked, and the caller must go by the returned count.
int limitar(size_t n) { return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n); }

}  // namespace

int zocalo_tcp() { return nuevo(SOCK_STREAM, IPPROTO_TCP); }
int zocalo_udp() { return nuevo(SOCK_DGRAM, IPPROTO_UDP); }
void cerrar_zocalo(int s) {
  if (s >= 0) closesocket(S(s));
}
void cortar_zocalo(int s) {
  if (s < 0) return;
  // Linger on with zero seconds: closesocket discards unsent data and resets the connection.
  const linger ya{1, 0};
  setsockopt(S(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&ya), sizeof ya);
  closesocket(S(s));
}
std::string error_zocalo() { return texto_error_windows(static_cast<unsigned long>(WSAGetLastError())); }
int codigo_error_zocalo() { return WSAGetLastError(); }

bool error_de_espera(int codigo) { return codigo == WSAEWOULDBLOCK; }

ErrorSalida error_salida(int codigo) {
  switch (codigo) {
    case WSAECONNREFUSED:
      return ErrorSalida::rechazada;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
      return ErrorSalida::inalcanzable;
    case WSAETIMEDOUT:
      return ErrorSalida::agotada;
    // No local address (or port) to leave from.
    case WSAEADDRNOTAVAIL:
      return ErrorSalida::ligado;
    default:
      return ErrorSalida::otro;
  }
}

// Returns the socket's own pending error, or the WSA code of getsockopt if the query itself fails;
// either way nonzero means not connected.
int error_pendiente(int s) {
  int error = 0;
  int largo = sizeof error;
  if (getsockopt(S(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &largo) != 0) return WSAGetLastError();
  return error;
}

bool ligar_zocalo(int s, Ipv4 ip, uint16_t puerto) {
  sockaddr_in a = direccion(ip, puerto);
  return bind(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}
bool escuchar_zocalo(int s, int cola) { return listen(S(s), cola) == 0; }

bool modo_no_bloqueante(int s, bool activo) {
  // FIONBIO sets the mode outright, so there are no old flags to read and keep as with fcntl.
  u_long valor = activo ? 1 : 0;
  return ioctlsocket(S(s), FIONBIO, &valor) == 0;
}

bool espera_recepcion(int s, std::chrono::milliseconds espera) {
  // Winsock takes this time-out as a DWORD of milliseconds, not as a timeval; 0 means no limit.
  DWORD ms = static_cast<DWORD>(espera.count());
  return setsockopt(S(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

bool cerrar_envio(int s) { return shutdown(S(s), SD_SEND) == 0; }

long enviar_zocalo(int s, const void* datos, size_t n) {
  int w = send(S(s), static_cast<const char*>(datos), limitar(n), 0);
  return w == SOCKET_ERROR ? -1 : w;
}
long recibir_zocalo(int s, void* datos, size_t n) {
  int r = recv(S(s), static_cast<char*>(datos), limitar(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}
long enviar_a(int s, const void* datos, size_t n, Ipv4 ip, uint16_t puerto) {
  sockaddr_in a = direccion(ip, puerto);
  int w = sendto(S(s), static_cast<const char*>(datos), limitar(n), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return w == SOCKET_ERROR ? -1 : w;
}
long recibir_de(int s, void* datos, size_t n, Ipv4& ip, uint16_t& puerto) {
  sockaddr_in de{};
  int largo = sizeof de;
  // A datagram longer than the buffer fails with WSAEMSGSIZE.
  int r = recvfrom(S(s), static_cast<char*>(datos), limitar(n), 0, reinterpret_cast<sockaddr*>(&de), &largo);
  // The family check refuses a sender that is not IPv4 before its address is copied; on failure
  // `ip` and `puerto` keep their old values.
  if (r == SOCKET_ERROR || de.sin_family != AF_INET) return -1;
  std::memcpy(ip.data(), &de.sin_addr, 4);
  puerto = ntohs(de.sin_port);
  return r;
}

int aceptar_zocalo(int escucha, bool& vacia) {
  SOCKET c = accept(S(escucha), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    // Read straight after accept, before another Winsock call can change the thread's last error.
    vacia = WSAGetLastError() == WSAEWOULDBLOCK;
    return -1;
  }
  vacia = false;
  // accept has no flag against inheritance, unlike WSASocketW in nuevo, so it is taken off the new
  // handle afterwards.
  SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  // Unlike on Linux, an accepted socket inherits the listener's non-blocking mode.
  u_long bloqueante = 0;
  ioctlsocket(c, FIONBIO, &bloqueante);
  return static_cast<int>(c);
}

bool esperar_lectura(int s, int ms) {
  fd_set leer;
  FD_ZERO(&leer);
  FD_SET(S(s), &leer);
  // 1500 ms becomes 1 s and 500000 µs. Winsock ignores select's first argument.
  timeval t{ms / 1000, (ms % 1000) * 1000};
  return select(0, &leer, nullptr, nullptr, &t) > 0;
}

// select, which reports a reset as readable; a socket asked only to write and reset finds
// out at its next send.
bool esperar_zocalos(std::span<EsperaZocalo> esperas, int ms) {
  fd_set leer, escribir;
  FD_ZERO(&leer);
  FD_ZERO(&escribir);
  for (const auto& e : esperas) {
    // Only sockets asked for something enter a set; select fails when all its sets are empty, so
    // at least one request is needed.
    if (e.leer) FD_SET(S(e.s), &leer);
    if (e.escribir) FD_SET(S(e.s), &escribir);
  }
  timeval t{ms / 1000, (ms % 1000) * 1000};
  // A negative `ms` passes a null pointer, which waits without limit; the negative timeval built
  // above is then not used.
  if (select(0, &leer, &escribir, nullptr, ms < 0 ? nullptr : &t) == SOCKET_ERROR) return false;
  for (auto& e : esperas) {
    // select leaves in each set only the sockets that are ready, so membership is now the answer.
    // After a time-out the sets are empty and both flags become false.
    e.legible = e.leer && FD_ISSET(S(e.s), &leer);
    e.escribible = e.escribir && FD_ISSET(S(e.s), &escribir);
  }
  return true;
}

Conectado conectar_con_espera(int s, Ipv4 destino, uint16_t puerto, std::chrono::milliseconds espera) {
  if (!modo_no_bloqueante(s, true)) return Conectado::no;
  sockaddr_in a = direccion(destino, puerto);
  // Three outcomes: connected at once, which skips to the end; WSAEWOULDBLOCK, which means under
  // way and is waited for below; any other code, which is a failure left as the last error.
  if (connect(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return Conectado::no;
    // select, not WSAPoll: older WSAPoll never reports a refused connect.
    fd_set escribir, fallar;
    FD_ZERO(&escribir);
    FD_ZERO(&fallar);
    FD_SET(S(s), &escribir);
    FD_SET(S(s), &fallar);
    auto ms = espera.count();
    timeval t{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    // Winsock reports a successful connect in the write set and a failed one in the except set, so
    // both are watched. 0 means that neither happened within `espera`.
    int listos = select(0, nullptr, &escribir, &fallar, &t);
    if (listos < 0) return Conectado::no;
    if (listos == 0) {
      WSASetLastError(WSAETIMEDOUT);  // so that the error names the time-out
      return Conectado::no;
    }
    // Success needs both no pending error and the socket in the write set.
    if (int error = error_pendiente(s); error != 0 || !FD_ISSET(S(s), &escribir)) {
      // Puts the reason where codigo_error_zocalo reads it. If select flagged a failure but no
      // code was pending, WSAECONNABORTED stands in, so that the caller does not see 0, which
      // would read as no error.
      WSASetLastError(error != 0 ? error : WSAECONNABORTED);
      return Conectado::no;
    }
  }
  // The connection counts only if the socket is blocking again, since callers go on with plain
  // blocking reads and writes.
  return modo_no_bloqueante(s, false) ? Conectado::si : Conectado::no;
}

std::optional<std::pair<Ipv4, uint16_t>> direccion_local(int s) {
  sockaddr_in a{};
  int largo = sizeof a;
  // getsockname fails on a socket not yet bound, which gives nothing, as does an address that is
  // not IPv4.
  if (getsockname(S(s), reinterpret_cast<sockaddr*>(&a), &largo) != 0 || a.sin_family != AF_INET)
    return std::nullopt;
  Ipv4 ip;
  std::memcpy(ip.data(), &a.sin_addr, 4);
  return std::pair{ip, static_cast<uint16_t>(ntohs(a.sin_port))};
}

}  // namespace duvanta
