/*
 * Works out, from one snapshot of the kernel's links, addresses, rules and routes, the ip(8)
 * commands still needed; nothing is run here. `ordenes_origen` first collects the adapter's own
 * addresses, has `rutas_deseadas` turn them into wanted routes, and compares those and the wanted
 * rules with the snapshot. Whatever is missing becomes an add command, whatever is ours but
 * unwanted a delete. The result is an ordered list, to be run from front to back: routes first,
 * then rules, then removals.
 */
#include "tarjetas/origen_linux.hpp"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <limits>

namespace duvanta {
namespace {

const std::string TABLA = std::to_string(TABLA_ORIGEN);
const std::string PROTOCOLO = std::to_string(PROTOCOLO_ORIGEN);
// The largest metric, 4294967295, is the least preferred, so the unreachable default is chosen
// after any other default route in the table.
constexpr uint32_t METRICA_ULTIMA = std::numeric_limits<uint32_t>::max();

// `ruta` is the route as the snapshot would show it and `poner` the command that creates it. Both
// must describe the same route: if they drift apart, each pass adds it again and deletes the one
// it finds.
struct Deseada {
  RutaTabla ruta;
  OrdenIp poner;
};

// "prepend": before any route of the key, never in the place of another's.
OrdenIp poner_ruta(std::vector<std::string> ruta) {
  OrdenIp orden{"route", "prepend"};
  orden.insert(orden.end(), ruta.begin(), ruta.end());
  // The protocol mark is what later passes recognise; a route created without it would match
  // nothing wanted and would not be removed either.
  orden.insert(orden.end(), {"proto", PROTOCOLO, "table", TABLA});
  return orden;
}

std::vector<Deseada> rutas_deseadas(const HechosKernel& hechos, const EnlaceKernel& enlace,
                                    const std::vector<DireccionKernel>& propias) {
  std::vector<Deseada> r;
  r.push_back({{TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNREACHABLE, METRICA_ULTIMA, 0, "", PROTOCOLO_ORIGEN},
               poner_ruta({"unreachable", "default", "metric", std::to_string(METRICA_ULTIMA)})});
  for (const auto& d : propias) {
    const std::string red = red_de(d.ip, d.prefijo);
    // A /32 address has no neighbours to reach, and `red_de` gives an empty text for a prefix of
    // 0.
    if (red.empty() || d.prefijo == 32) continue;
    RutaTabla ruta{TABLA_ORIGEN, red, d.prefijo, RTN_UNICAST, 0, enlace.indice, "", PROTOCOLO_ORIGEN};
    if (std::ranges::any_of(r, [&](const Deseada& x) { return x.ruta.misma_clave(ruta); })) continue;
    r.push_back({ruta, poner_ruta({red + "/" + std::to_string(d.prefijo), "dev", enlace.nombre, "scope", "link",
                                   "src", d.ip})});
  }
  // Added after the networks, since the kernel refuses a gateway it cannot reach directly.
  const std::string puerta = puerta_de_enlace(hechos, enlace.indice);
  if (!puerta.empty())
    r.push_back({{TABLA_ORIGEN, "0.0.0.0", 0, RTN_UNICAST, 0, enlace.indice, puerta, PROTOCOLO_ORIGEN},
                 poner_ruta({"default", "via", puerta, "dev", enlace.nombre})});
  return r;
}

std::string nombre_tipo(uint8_t tipo) {
  switch (tipo) {
    case RTN_UNREACHABLE: return "unreachable";
    case RTN_BLACKHOLE: return "blackhole";
    case RTN_PROHIBIT: return "prohibit";
    default: return "unicast";
  }
}

// Gateway and link name this route of ours among others of its key.
OrdenIp quitar_ruta(const HechosKernel& hechos, const RutaTabla& r) {
  OrdenIp orden{"route", "del", nombre_tipo(r.tipo), r.destino + "/" + std::to_string(r.largo)};
  if (!r.puerta.empty()) orden.insert(orden.end(), {"via", r.puerta});
  // Index 0 means a route without a link, such as the unreachable default; a link that has left
  // the snapshot is likewise not named.
  if (auto e = std::ranges::find(hechos.enlaces, r.indice, &EnlaceKernel::indice); r.indice && e != hechos.enlaces.end())
    orden.insert(orden.end(), {"dev", e->nombre});
  orden.insert(orden.end(), {"metric", std::to_string(r.metrica), "proto", PROTOCOLO, "table", TABLA});
  return orden;
}

OrdenIp regla(const char* verbo, uint32_t prioridad, const std::string& origen, uint8_t largo) {
  return {"rule", verbo, "priority", std::to_string(prioridad), "from", origen + "/" + std::to_string(largo),
          "table", TABLA, "protocol", PROTOCOLO};
}

}  // namespace

std::string red_de(const std::string& ip, uint8_t largo) {
  in_addr a{};
  if (largo == 0 || largo > 32 || inet_pton(AF_INET, ip.c_str(), &a) != 1) return {};
  const uint32_t mascara = largo == 32 ? 0xffffffffu : ~(0xffffffffu >> largo);
  a.s_addr = htonl(ntohl(a.s_addr) & mascara);
  char b[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, b, sizeof b) ? b : std::string();
}

std::string puerta_de_enlace(const HechosKernel& hechos, int indice) {
  const RutaKernel* mejor = nullptr;
  for (const auto& r : hechos.rutas)
    if (r.indice == indice && (!mejor || r.metrica < mejor->metrica)) mejor = &r;
  if (mejor) return mejor->puerta;
  // `ordenes_origen` deletes the main table's default route, so on the next pass the gateway is
  // remembered only here. Without this fallback our own default route would look unwanted and be
  // removed.
  for (const auto& r : hechos.otras_tablas)
    if (r.tabla == TABLA_ORIGEN && r.tipo == RTN_UNICAST && r.destino == "0.0.0.0" && r.largo == 0 && r.indice == indice)
      return r.puerta;
  return {};
}

bool sigue_regla_pasada(const std::string& origen, bool en_uso, const std::vector<DireccionKernel>& todas) {
  return en_uso && std::ranges::none_of(todas, [&](const DireccionKernel& d) { return d.ip == origen; });
}

std::vector<OrdenIp> ordenes_origen(const HechosKernel& hechos, const std::string& tarjeta, bool activa) {
  const auto enlace = std::ranges::find(hechos.enlaces, tarjeta, &EnlaceKernel::nombre);
  // Stays empty when the session is off, or the link is missing, down or without addresses. Then
  // nothing is wanted, and the loops below remove all of our rules and routes. `enlace` may be
  // dereferenced only when this list has something in it.
  std::vector<DireccionKernel> propias;
  if (activa && enlace != hechos.enlaces.end() && (enlace->banderas & IFF_UP))
    for (const auto& d : hechos.direcciones)
      if (d.indice == enlace->indice) propias.push_back(d);

  std::vector<Deseada> deseadas;
  if (!propias.empty()) deseadas = rutas_deseadas(hechos, *enlace, propias);

  std::vector<OrdenIp> ordenes;
  for (const auto& d : deseadas)
    if (std::ranges::find(hechos.otras_tablas, d.ruta) == hechos.otras_tablas.end()) ordenes.push_back(d.poner);
  for (const auto& d : propias) {
    const ReglaKernel buscada{PRIORIDAD_ORIGEN, TABLA_ORIGEN, d.ip, 32, PROTOCOLO_ORIGEN};
    if (std::ranges::find(hechos.reglas, buscada) == hechos.reglas.end())
      ordenes.push_back(regla("add", PRIORIDAD_ORIGEN, d.ip, 32));
  }

  for (const auto& r : hechos.reglas) {
    if (r.tabla != TABLA_ORIGEN || r.protocolo != PROTOCOLO_ORIGEN) continue;
    // A rule of ours with another priority or prefix length is not one this code would set now, so
    // it goes even if its address is current.
    const bool forma = r.prioridad == PRIORIDAD_ORIGEN && r.largo_origen == 32;
    const bool propia = forma && std::ranges::any_of(propias, [&](const DireccionKernel& d) { return d.ip == r.origen; });
    const bool pasada = forma && sigue_regla_pasada(r.origen, !propias.empty(), hechos.direcciones);
    if (!propia && !pasada)
      ordenes.push_back(regla("del", r.prioridad, r.origen.empty() ? "0.0.0.0" : r.origen, r.largo_origen));
  }
  for (const auto& r : hechos.otras_tablas) {
    if (r.tabla != TABLA_ORIGEN || r.protocolo != PROTOCOLO_ORIGEN) continue;
    if (std::ranges::none_of(deseadas, [&](const Deseada& d) { return d.ruta == r; }))
      ordenes.push_back(quitar_ruta(hechos, r));
  }
  // Once the source table holds the way out, the main table gives the adapter none.
  if (!propias.empty())
    for (const auto& r : hechos.rutas)
      if (r.indice == enlace->indice)
        ordenes.push_back({"route", "del", "default", "via", r.puerta, "dev", enlace->nombre, "metric",
                           std::to_string(r.metrica)});
  return ordenes;
}

}  // namespace duvanta
