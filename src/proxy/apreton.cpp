#include "proxy/apreton.hpp"

#include <cstring>

#include "lib/utf8.hpp"

namespace duvanta {

CodigoSocks codigo_de_fallo(ErrorSalida error) {
  switch (error) {
    // No socket bound to the adapter: as when the adapter has no address.
    case ErrorSalida::ligado:
      return CodigoSocks::inalcanzable;
    case ErrorSalida::rechazada:
    case ErrorSalida::inalcanzable:
    case ErrorSalida::agotada:
    case ErrorSalida::otro:
      break;
  }
  return CodigoSocks::rechazada;
}

Accion ApretonSocks::recibidos(size_t n) {
  largo_respuesta_ = 0;
  largo_ += n;
  while (true) {
    if (fase_ == Fase::saludo) {
      LecturaSaludo l = leer_saludo(pendientes());
      if (l.avance == Avance::error) return accion(Orden::cerrar);
      if (l.avance == Avance::falta) break;
      consumir(l.usados);
      std::memcpy(respuesta_, RESPUESTA_METODO.data(), RESPUESTA_METODO.size());
      largo_respuesta_ = RESPUESTA_METODO.size();
      fase_ = Fase::peticion;
    } else if (fase_ == Fase::peticion) {
      LecturaPeticion l = leer_peticion(pendientes());
      if (l.avance == Avance::falta) break;
      consumir(l.usados);
      return pedir(l.peticion);
    } else {
      // Read only when asked to.
      return accion(Orden::cerrar);
    }
  }
  // Room is left for any greeting and request; a full buffer means neither can end.
  return accion(hueco().empty() ? Orden::cerrar : Orden::leer);
}

Accion ApretonSocks::pedir(const Peticion& peticion) {
  if (peticion.comando != COMANDO_CONNECT) return responder(CodigoSocks::comando_no_soportado);
  puerto_ = peticion.puerto;
  if (!origen_) return responder(CodigoSocks::inalcanzable);
  if (auto* ip = std::get_if<Ipv4>(&peticion.destino)) return conectar(*ip);
  if (auto* nombre = std::get_if<std::string>(&peticion.destino)) {
    nombre_ = utf8_con_reemplazo(*nombre);
    fase_ = Fase::nombre;
    return accion(Orden::resolver);
  }
  return responder(CodigoSocks::inalcanzable);
}

Accion ApretonSocks::resuelto(std::optional<Ipv4> ip) {
  largo_respuesta_ = 0;
  if (fase_ != Fase::nombre) return accion(Orden::cerrar);
  if (!ip) return responder(CodigoSocks::inalcanzable);
  return conectar(*ip);
}

Accion ApretonSocks::conectar(Ipv4 destino) {
  destino_ = destino;
  fase_ = Fase::conectando;
  return accion(Orden::conectar);
}

Accion ApretonSocks::conectado(Ipv4 ip_local, uint16_t puerto_local) {
  largo_respuesta_ = 0;
  if (fase_ != Fase::conectando) return accion(Orden::cerrar);
  responder(CodigoSocks::exito, ip_local, puerto_local);
  fase_ = Fase::tunel;
  return accion(Orden::tunel);
}

// The link may be gone (some systems let a socket bind to a link that no longer exists and
// fail only at connect, and a route taken while the address was on no link has none): it
// is looked up again and the connect tried once more if it moved.
Accion ApretonSocks::fallo_conexion(ErrorSalida error) {
  largo_respuesta_ = 0;
  if (fase_ != Fase::conectando) return accion(Orden::cerrar);
  error_ = error;
  if (busquedas_ < BUSQUEDAS_DE_ENLACE) {
    ++busquedas_;
    fase_ = Fase::enlace;
    return accion(Orden::buscar_enlace);
  }
  return responder(codigo_de_fallo(error));
}

Accion ApretonSocks::enlace_hallado(unsigned indice) {
  largo_respuesta_ = 0;
  if (fase_ != Fase::enlace) return accion(Orden::cerrar);
  if (indice == enlace_) return responder(codigo_de_fallo(error_));
  enlace_ = indice;
  if (indice == 0) return responder(codigo_de_fallo(ErrorSalida::ligado));
  return conectar(destino_);
}

Accion ApretonSocks::vencido() {
  largo_respuesta_ = 0;
  if (fase_ == Fase::conectando) return fallo_conexion(ErrorSalida::agotada);
  fase_ = Fase::cerrada;
  return accion(Orden::cerrar);
}

std::optional<std::chrono::milliseconds> ApretonSocks::plazo() const {
  switch (fase_) {
    case Fase::saludo:
    case Fase::peticion:
      return ESPERA_SALUDO;
    case Fase::conectando:
      return TIEMPO_CONEXION;
    default:
      return std::nullopt;
  }
}

Accion ApretonSocks::responder(CodigoSocks codigo, Ipv4 ip, uint16_t puerto) {
  auto r = respuesta_socks(codigo, ip, puerto);
  std::memcpy(respuesta_ + largo_respuesta_, r.data(), r.size());
  largo_respuesta_ += r.size();
  if (codigo == CodigoSocks::exito) return accion(Orden::tunel);
  fase_ = Fase::cerrada;
  return accion(Orden::cerrar);
}

void ApretonSocks::consumir(size_t n) {
  std::memmove(datos_, datos_ + n, largo_ - n);
  largo_ -= n;
}

}  // namespace duvanta
