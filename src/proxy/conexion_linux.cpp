/*
 * Creates and destroys connections here, where Arranque is complete for unique_ptr; destruction
 * closes open sockets.
 */
#include "proxy/conexion_linux.hpp"

#include <unistd.h>

#include "proxy/arranque_linux.hpp"

namespace duvanta::relevo {

Conexion::Conexion() = default;

Conexion::~Conexion() {
  if (cliente.fd >= 0) close(cliente.fd);
  if (remoto.fd >= 0) close(remoto.fd);
}

}  // namespace duvanta::relevo
