/*
 * Reads the network state from the kernel over rtnetlink and turns each message into a plain
 * record. leer_kernel runs the dumps one after another on one socket, and a reader per message
 * kind checks type and family, starts from the fixed header and lets the attributes fill in or
 * override it. Addresses and routes refer to links by index, which rutas_de uses to go from a
 * link's name to its default routes.
 */
#include "tarjetas/kernel_linux.hpp"

#include <arpa/inet.h>
#include <linux/fib_rules.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "lib/netlink_linux.hpp"

namespace duvanta {
namespace {

// The payload size bounds the search for the terminator, so a name without one is not read past
// its attribute.
std::string texto_atributo(const rtattr* a) {
  const char* p = static_cast<const char*>(RTA_DATA(a));
  return std::string(p, strnlen(p, RTA_PAYLOAD(a)));
}

std::string ipv4_texto(const void* datos) {
  char b[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, datos, b, sizeof b) ? std::string(b) : std::string();
}

void leer_enlace(const nlmsghdr& m, std::vector<EnlaceKernel>& enlaces) {
  if (m.nlmsg_type != RTM_NEWLINK) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&m));
  EnlaceKernel e;
  e.indice = info->ifi_index;
  e.banderas = info->ifi_flags;
  por_atributo(m, sizeof *info, [&](const rtattr& a) {
    switch (a.rta_type) {
      case IFLA_IFNAME: e.nombre = texto_atributo(&a); break;
      case IFLA_OPERSTATE:
        if (RTA_PAYLOAD(&a) >= 1) e.estado_oper = *static_cast<const uint8_t*>(RTA_DATA(&a));
        break;
      case IFLA_PARENT_DEV_BUS_NAME: e.bus_padre = texto_atributo(&a); break;
      case IFLA_LINKINFO: {
        // Link info is itself a list of attributes. RTA_NEXT subtracts each one from this length,
        // so it must be a variable of its own that RTA_OK can test.
        auto largo_info = static_cast<int>(RTA_PAYLOAD(&a));
        for (auto* i = static_cast<const rtattr*>(RTA_DATA(&a)); RTA_OK(i, largo_info); i = RTA_NEXT(i, largo_info))
          if (i->rta_type == IFLA_INFO_KIND) e.tipo = texto_atributo(i);
        break;
      }
    }
  });
  // A link without a name is dropped, as rutas_de finds links by name.
  if (!e.nombre.empty()) enlaces.push_back(std::move(e));
}

void leer_direccion(const nlmsghdr& m, std::vector<DireccionKernel>& direcciones) {
  if (m.nlmsg_type != RTM_NEWADDR) return;
  const auto* dir = static_cast<const ifaddrmsg*>(NLMSG_DATA(&m));
  if (dir->ifa_family != AF_INET) return;
  std::string local, direccion;
  por_atributo(m, sizeof *dir, [&](const rtattr& a) {
    if (RTA_PAYLOAD(&a) != 4) return;
    if (a.rta_type == IFA_LOCAL) local = ipv4_texto(RTA_DATA(&a));
    if (a.rta_type == IFA_ADDRESS) direccion = ipv4_texto(RTA_DATA(&a));
  });
  // IFA_LOCAL is the own address on point-to-point links, where IFA_ADDRESS is the peer.
  std::string ip = local.empty() ? direccion : local;
  if (!ip.empty())
    direcciones.push_back({static_cast<int>(dir->ifa_index), std::move(ip), dir->ifa_prefixlen});
}

void leer_ruta(const nlmsghdr& m, HechosKernel& h) {
  if (m.nlmsg_type != RTM_NEWROUTE) return;
  const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(&m));
  if (r->rtm_family != AF_INET) return;
  // The header field has only 8 bits, so a table such as 1000 does not fit; RTA_TABLE, read below,
  // carries the full number and replaces it.
  uint32_t tabla = r->rtm_table;
  RutaKernel ruta;
  // The kernel sends no RTA_DST for a default route, so this value stands unless a destination
  // arrives.
  std::string destino = "0.0.0.0";
  por_atributo(m, sizeof *r, [&](const rtattr& a) {
    switch (a.rta_type) {
      case RTA_TABLE: std::memcpy(&tabla, RTA_DATA(&a), 4); break;
      case RTA_OIF: std::memcpy(&ruta.indice, RTA_DATA(&a), 4); break;
      case RTA_PRIORITY: std::memcpy(&ruta.metrica, RTA_DATA(&a), 4); break;
      case RTA_DST:
        if (RTA_PAYLOAD(&a) == 4) destino = ipv4_texto(RTA_DATA(&a));
        break;
      case RTA_GATEWAY:
        if (RTA_PAYLOAD(&a) == 4) ruta.puerta = ipv4_texto(RTA_DATA(&a));
        break;
    }
  });
  if (tabla == RT_TABLE_MAIN) {
    if (r->rtm_dst_len == 0 && r->rtm_type == RTN_UNICAST && ruta.indice > 0 && !ruta.puerta.empty())
      h.rutas.push_back(ruta);
  } else if (tabla != RT_TABLE_LOCAL && tabla != RT_TABLE_DEFAULT) {
    // Other tables keep routes of every type and length, including unreachable ones, which have no
    // link or gateway.
    h.otras_tablas.push_back(
        {tabla, destino, r->rtm_dst_len, r->rtm_type, ruta.metrica, ruta.indice, ruta.puerta, r->rtm_protocol});
  }
}

void leer_regla(const nlmsghdr& m, std::vector<ReglaKernel>& reglas) {
  if (m.nlmsg_type != RTM_NEWRULE) return;
  const auto* f = static_cast<const fib_rule_hdr*>(NLMSG_DATA(&m));
  if (f->family != AF_INET) return;
  // Zero and empty defaults matter here: the kernel leaves out the priority attribute when it is 0
  // and the source when the rule matches any address.
  ReglaKernel regla{.tabla = f->table, .largo_origen = f->src_len};
  por_atributo(m, sizeof *f, [&](const rtattr& a) {
    switch (a.rta_type) {
      case FRA_TABLE: std::memcpy(&regla.tabla, RTA_DATA(&a), 4); break;
      case FRA_PRIORITY: std::memcpy(&regla.prioridad, RTA_DATA(&a), 4); break;
      case FRA_SRC:
        if (RTA_PAYLOAD(&a) == 4) regla.origen = ipv4_texto(RTA_DATA(&a));
        break;
      case FRA_PROTOCOL:
        if (RTA_PAYLOAD(&a) >= 1) regla.protocolo = *static_cast<const uint8_t*>(RTA_DATA(&a));
        break;
    }
  });
  reglas.push_back(std::move(regla));
}

}  // namespace

std::optional<HechosKernel> leer_kernel() {
  VolcadoNetlink netlink;
  if (!netlink.valido()) return std::nullopt;
  HechosKernel h;
  ifinfomsg enlace{};
  enlace.ifi_family = AF_UNSPEC;
  ifaddrmsg direccion{};
  direccion.ifa_family = AF_INET;
  rtmsg ruta{};
  ruta.rtm_family = AF_INET;  // every table: the kernel dumps them all and ignores this one
  fib_rule_hdr regla{};
  regla.family = AF_INET;
  // The || stops at the first dump that fails, and what was gathered so far is discarded, so a
  // caller never takes half a picture for a whole one. The dumps are not one snapshot: a link can
  // vanish between them, leaving a route whose index matches no link.
  if (!netlink.volcar(RTM_GETLINK, enlace, [&](const nlmsghdr& m) { leer_enlace(m, h.enlaces); }) ||
      !netlink.volcar(RTM_GETADDR, direccion, [&](const nlmsghdr& m) { leer_direccion(m, h.direcciones); }) ||
      !netlink.volcar(RTM_GETROUTE, ruta, [&](const nlmsghdr& m) { leer_ruta(m, h); }) ||
      !netlink.volcar(RTM_GETRULE, regla, [&](const nlmsghdr& m) { leer_regla(m, h.reglas); }))
    return std::nullopt;
  return h;
}

std::vector<RutaKernel> rutas_de(const HechosKernel& hechos, const std::string& enlace) {
  auto e = std::ranges::find(hechos.enlaces, enlace, &EnlaceKernel::nombre);
  std::vector<RutaKernel> rutas;
  if (e == hechos.enlaces.end()) return rutas;
  for (const auto& r : hechos.rutas)
    if (r.indice == e->indice) rutas.push_back(r);
  // Stable, so equal metrics keep the kernel's order: 600, 100, 100 becomes the two 100s as they
  // were listed, then 600.
  std::ranges::stable_sort(rutas, {}, &RutaKernel::metrica);
  return rutas;
}

}  // namespace duvanta
