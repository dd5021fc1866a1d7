#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duvanta {

// One network link as the kernel lists it.
struct EnlaceKernel {
  int indice = 0;
  std::string nombre;
  unsigned banderas = 0;     // IFF_* flags
  uint8_t estado_oper = 0;   // IF_OPER_*
  std::string tipo;          // link kind ("veth", "bridge", ...); empty for plain devices
  std::string bus_padre;     // bus of the parent device ("pci", "usb"); empty when virtual
};

struct DireccionKernel {
  int indice = 0;
  std::string ip;
  uint8_t prefijo = 0;
};

// An IPv4 default route of the main table through a gateway.
struct RutaKernel {
  int indice = 0;
  std::string puerta;
  uint32_t metrica = 0;
};

// Links, IPv4 addresses and IPv4 default routes from three netlink dumps over one socket.
// Nothing when the kernel cannot be asked.
struct HechosKernel {
  std::vector<EnlaceKernel> enlaces;
  std::vector<DireccionKernel> direcciones;
  std::vector<RutaKernel> rutas;
};
std::optional<HechosKernel> leer_kernel();

// The default routes of one link, lowest metric first.
std::vector<RutaKernel> rutas_de(const HechosKernel& hechos, const std::string& enlace);

}  // namespace duvanta
