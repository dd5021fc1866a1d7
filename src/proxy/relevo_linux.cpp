// Every connection of the process's proxies runs on one event loop (bucle_linux): the
// listeners, the handshakes with their outgoing connects (arranque_linux), and the
// established tunnels (traspaso_linux). Only a name that is neither a literal nor cached is
// looked up on a thread of its own. An idle tunnel costs its two sockets and a small record,
// no thread, stack, buffer or pipe.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "proxy/bucle_linux.hpp"
#include "proxy/conexion_linux.hpp"
#include "proxy/salida.hpp"

namespace duvanta {
namespace {

bool no_bloqueante(int fd) { return fcntl(fd, F_SETFL, O_RDWR | O_NONBLOCK) == 0; }

}  // namespace

bool servir_proxy(int escucha, PiezasProxy piezas, std::promise<void> cerrada) {
  using relevo::Servicio;
  auto s = std::make_shared<std::unique_ptr<Servicio>>(new Servicio{escucha, std::move(piezas), std::move(cerrada)});
  relevo::Bucle& b = relevo::bucle();
  return b.encargar([&b, s] { b.servir(std::move(*s)); });
}

void cortar_tuneles(const std::shared_ptr<Trafico>& datos) {
  relevo::Bucle& b = relevo::bucle();
  (void)b.encargar([&b, datos] { b.cortar(datos.get()); });
}

bool relevar_tunel(int cliente, int remoto, std::vector<uint8_t> adelantados,
                   std::shared_ptr<Trafico> datos, std::chrono::milliseconds medio_cerrado) {
  std::unique_ptr<relevo::Conexion> c(new (std::nothrow) relevo::Conexion);
  if (!c) {
    close(cliente);
    close(remoto);
    return false;
  }
  c->cliente.fd = cliente;
  c->remoto.fd = remoto;
  c->datos = std::move(datos);
  c->medio_cerrado = medio_cerrado;
  if (!adelantados.empty()) relevo::guardar_pendiente(c->subida, adelantados.data(), adelantados.size());
  if (!no_bloqueante(cliente) || !no_bloqueante(remoto)) return false;
  auto p = std::make_shared<std::unique_ptr<relevo::Conexion>>(std::move(c));
  relevo::Bucle& b = relevo::bucle();
  return b.encargar([&b, p] { b.relevar(std::move(*p)); });
}

}  // namespace duvanta
