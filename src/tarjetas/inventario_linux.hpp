#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/carpeta_ajustes.hpp"
#include "lib/tarjeta.hpp"
#include "tarjetas/kernel_linux.hpp"

namespace duvanta {

// Where the inventory looks for name servers besides the kernel.
struct FuentesDns {
  std::filesystem::path resolv_conf = "/etc/resolv.conf";
  // Ask systemd-resolved and NetworkManager on the system bus when they run.
  bool servicios = true;
  // A bus address instead of the system bus ("unix:path=..."); empty for the system bus.
  std::string bus;
};

// Name servers by link index from systemd-resolved, or per link name from NetworkManager;
// empty when neither answers.
struct DnsDeServicios {
  bool resolved = false;  // systemd-resolved answered: its lists are complete
  std::map<int, std::vector<std::string>> por_indice;  // index 0: global servers
  std::map<std::string, std::vector<std::string>> por_nombre;  // NetworkManager devices
  std::map<std::string, uint32_t> estado_nm;  // NetworkManager's NM_DEVICE_STATE_* of the devices it manages
};

// `arriba` only when the link can carry a session: switched on with carrier, an IPv4 address
// and a default gateway and, where NetworkManager manages it (`estado_nm`), its device
// activated (a device NetworkManager holds disconnected keeps its link up to watch the
// carrier). `apagada` when switched off, else `desconectada`.
EstadoTarjeta estado_de_enlace(const EnlaceKernel& enlace, const HechosKernel& hechos,
                               std::optional<uint32_t> estado_nm);
DnsDeServicios dns_de_servicios(const std::string& bus, const std::vector<EnlaceKernel>& enlaces);

// Global servers (resolv.conf or resolved's own): a server on a link's subnet belongs to that
// link; one on no link's subnet goes to every link with a gateway; loopback stubs to none.
std::vector<std::string> dns_globales_de(const std::vector<std::string>& servidores,
                                         const HechosKernel& hechos, int indice);

// IPv4 "nameserver" lines of a resolv.conf text, in order.
std::vector<std::string> servidores_resolv_conf(std::string_view texto);

// Where root lists virtual links too (a lab, a container), whatever the environment says.
inline constexpr const char* MARCA_TARJETAS_VIRTUALES = "/run/duvanta/tarjetas-virtuales";

// The physical adapters (and, with DUVANTA_TARJETAS_VIRTUALES=1 or root's file
// MARCA_TARJETAS_VIRTUALES, veth and dummy links) in
// the kernel's order, `principal` false. Starts no process. Never fails.
std::vector<Tarjeta> leer_tarjetas_linux(const LeerEntorno& entorno, const FuentesDns& fuentes);

// The names of the same links, from the kernel facts alone (no name server lookup).
std::vector<std::string> nombres_listados_linux(const LeerEntorno& entorno);

}  // namespace duvanta
