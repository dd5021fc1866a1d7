#pragma once
// Who owns the other end of a loopback connection: the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, inet_diag) asked by the connection's exact four addresses.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "proxy/extremos_tcp.hpp"

namespace duvanta {

// The netlink message that asks for the IPv4 TCP socket with exactly these ends.
std::vector<uint8_t> pedido_dueno(const ExtremosTcp& socket, uint32_t secuencia);

// What an answer to request `secuencia` says.
struct RespuestaDueno {
  enum Tipo { uid, error, ajena } tipo = ajena;  // ajena: not an answer to this request
  uint32_t valor = 0;                              // the uid, or the error number
};
RespuestaDueno leer_dueno(std::span<const uint8_t> respuesta, const ExtremosTcp& socket, uint32_t secuencia);

// Asks the kernel, over a netlink socket kept open by the caller's thread.
class DuenoConexiones {
 public:
  DuenoConexiones() = default;
  DuenoConexiones(const DuenoConexiones&) = delete;
  DuenoConexiones& operator=(const DuenoConexiones&) = delete;
  ~DuenoConexiones();

  // The uid owning the peer's socket of the accepted connection `fd`; nothing when it cannot
  // be told (then the connection is to be refused).
  std::optional<uint32_t> dueno_del_cliente(int fd);
  void cerrar();

 private:
  int fd_ = -1;
  uint32_t secuencia_ = 0;
};

}  // namespace duvanta
