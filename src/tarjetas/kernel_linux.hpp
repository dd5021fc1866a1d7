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

// An IPv4 route of a table other than main. Its key is table, destination, type and metric:
// "replace" changes the first route of a key, whoever made it, while "prepend" puts another
// of the same key (other gateway, link or maker) before it, and lookups take the first.
struct RutaTabla {
  uint32_t tabla = 0;
  std::string destino;  // "0.0.0.0" for the default route
  uint8_t largo = 0;
  uint8_t tipo = 0;     // RTN_*
  uint32_t metrica = 0;
  int indice = 0;       // outgoing link, 0 for none
  std::string puerta;   // empty for a route on the link itself
  uint8_t protocolo = 0;  // who made it (RTPROT_*, or a number of a program's own)

  bool operator==(const RutaTabla&) const = default;
  bool misma_clave(const RutaTabla& o) const {
    return tabla == o.tabla && destino == o.destino && largo == o.largo && tipo == o.tipo && metrica == o.metrica;
  }
};

// An IPv4 policy rule that looks up a table by source address.
struct ReglaKernel {
  uint32_t prioridad = 0;
  uint32_t tabla = 0;
  std::string origen;  // empty: any source
  uint8_t largo_origen = 0;
  uint8_t protocolo = 0;  // who made it, as for routes (0 from kernels before 4.17)

  bool operator==(const ReglaKernel&) const = default;
};

// Links, IPv4 addresses, IPv4 default routes of the main table, the routes of the other
// tables and the IPv4 rules, from four netlink dumps over one socket. Nothing when the
// kernel cannot be asked.
struct HechosKernel {
  std::vector<EnlaceKernel> enlaces;
  std::vector<DireccionKernel> direcciones;
  std::vector<RutaKernel> rutas;
  std::vector<RutaTabla> otras_tablas;
  std::vector<ReglaKernel> reglas;
};
std::optional<HechosKernel> leer_kernel();

// The default routes of one link, lowest metric first.
std::vector<RutaKernel> rutas_de(const HechosKernel& hechos, const std::string& enlace);

}  // namespace duvanta
