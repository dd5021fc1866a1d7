#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "lib/resultado.hpp"
#include "tarjetas/conexion_nm.hpp"

namespace duvanta {

// This user's `network-control` permission as NetworkManager's polkit policy answers it.
enum class PermisoNm { si, autenticar, no, desconocido };

// How long NetworkManager gets to bring a device up or down.
inline constexpr std::chrono::seconds LIMITE_NM{30};

// A NetworkManager client over the system bus (libnm), for one thread: created, used and
// destroyed on the same thread, with a main context of its own. Every wait is bounded.
class ClienteNm {
 public:
  // Nothing when NetworkManager does not run or does not answer.
  static std::unique_ptr<ClienteNm> conectar();
  ~ClienteNm();
  ClienteNm(const ClienteNm&) = delete;
  ClienteNm& operator=(const ClienteNm&) = delete;

  // NetworkManager knows the device and its state is above "unmanaged".
  bool gestiona(const std::string& interfaz);
  PermisoNm permiso();

  // Puts the role's settings (ajustes_nm) on the device's applied connection and reapplies
  // it; the saved profile never changes. Nothing to do for a device without an active
  // connection, or when everything is already in place.
  Resultado<void> aplicar(const std::string& interfaz, PapelNm papel);
  // Activates the device's best available saved connection and waits until it is up.
  Resultado<void> activar(const std::string& interfaz);
  // Disconnects the device and waits until it is down.
  Resultado<void> desconectar(const std::string& interfaz);

  struct Interna;

 private:
  explicit ClienteNm(std::unique_ptr<Interna> d);
  std::unique_ptr<Interna> d_;
};

}  // namespace duvanta
