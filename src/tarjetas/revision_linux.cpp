/*
 * Compares what the kernel reports about links, addresses, rules and routes with what an adapter's
 * role needs, and returns each mismatch as a clause. revisar_salida_linux reads the kernel once
 * and checks both adapters against that one reading, so the two answers describe the same moment.
 * faltas_de_papel looks first at what the network supplies, then hands over to faltas_de_ajustes
 * for metrics, rules and the source table.
 */
#include "tarjetas/revision_linux.hpp"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>

#include "tarjetas/origen_linux.hpp"
#include "tarjetas/scripts_modo_windows.hpp"

namespace duvanta {
namespace {

std::string de(const std::string& tarjeta) { return "«" + tarjeta + "»"; }
const std::string EN_TABLA = " en la tabla " + std::to_string(TABLA_ORIGEN);

bool en_tabla(const HechosKernel& h, uint8_t tipo, const std::string& destino, uint8_t largo, int indice,
              const std::string& puerta) {
  return std::ranges::any_of(h.otras_tablas, [&](const RutaTabla& r) {
    // Interface and gateway count only for unicast routes, so the 0 and empty gateway passed for
    // the unreachable route are not compared.
    return r.tabla == TABLA_ORIGEN && r.tipo == tipo && r.destino == destino && r.largo == largo &&
           (tipo != RTN_UNICAST || (r.indice == indice && r.puerta == puerta));
  });
}

void metricas(const std::vector<RutaKernel>& rutas, uint32_t objetivo, const std::string& tarjeta,
              std::vector<std::string>& faltas) {
  // An adapter without default routes passes, and several wrong metrics still give a single
  // clause.
  if (std::ranges::any_of(rutas, [&](const RutaKernel& r) { return r.metrica != objetivo; }))
    faltas.push_back("falta la prioridad " + std::to_string(objetivo) + " de " + de(tarjeta));
}

}  // namespace

std::vector<std::string> faltas_de_ajustes(const HechosKernel& hechos, const std::string& tarjeta, PapelNm papel) {
  std::vector<std::string> faltas;
  if (papel == PapelNm::otra) return faltas;
  const auto rutas = rutas_de(hechos, tarjeta);
  if (papel == PapelNm::principal) {
    metricas(rutas, METRICA_PRINCIPAL, tarjeta, faltas);
    return faltas;
  }
  const auto enlace = std::ranges::find(hechos.enlaces, tarjeta, &EnlaceKernel::nombre);
  // Without a link that is up, or without addresses, there is nothing to hold the settings
  // against, so the list stays empty; faltas_de_papel reports those cases itself.
  if (enlace == hechos.enlaces.end() || !(enlace->banderas & IFF_UP)) return faltas;
  std::vector<DireccionKernel> propias;
  for (const auto& d : hechos.direcciones)
    if (d.indice == enlace->indice) propias.push_back(d);
  if (propias.empty()) return faltas;
  if (!rutas.empty()) faltas.push_back("sobra la ruta por defecto de " + de(tarjeta) + " en la tabla principal");
  for (const auto& d : propias)
    if (std::ranges::none_of(hechos.reglas, [&](const ReglaKernel& r) {
          return r.prioridad == PRIORIDAD_ORIGEN && r.tabla == TABLA_ORIGEN && r.origen == d.ip && r.largo_origen == 32;
        }))
      faltas.push_back("falta la regla de origen de " + d.ip);
  for (const auto& d : propias) {
    const std::string red = red_de(d.ip, d.prefijo);
    if (red.empty() || d.prefijo == 32) continue;
    if (!en_tabla(hechos, RTN_UNICAST, red, d.prefijo, enlace->indice, ""))
      faltas.push_back("falta la ruta de la red " + red + "/" + std::to_string(d.prefijo) + EN_TABLA);
  }
  const std::string puerta = puerta_de_enlace(hechos, enlace->indice);
  if (!puerta.empty() && !en_tabla(hechos, RTN_UNICAST, "0.0.0.0", 0, enlace->indice, puerta))
    faltas.push_back("falta la ruta por defecto por " + puerta + EN_TABLA);
  // Needed even when no gateway is known: without this route, a lookup that finds nothing in the
  // source table would go on to later rules and could leave by another adapter.
  if (!en_tabla(hechos, RTN_UNREACHABLE, "0.0.0.0", 0, 0, ""))
    faltas.push_back("falta la ruta final inalcanzable" + EN_TABLA);
  return faltas;
}

std::vector<std::string> faltas_de_papel(const HechosKernel& hechos, const std::string& tarjeta, PapelNm papel) {
  if (papel == PapelNm::navegador) {
    const auto enlace = std::ranges::find(hechos.enlaces, tarjeta, &EnlaceKernel::nombre);
    if (enlace == hechos.enlaces.end() || !(enlace->banderas & IFF_UP)) return {"falta el enlace de " + de(tarjeta)};
    if (std::ranges::none_of(hechos.direcciones, [&](const DireccionKernel& d) { return d.indice == enlace->indice; }))
      return {"falta la dirección IPv4 de " + de(tarjeta)};
    if (puerta_de_enlace(hechos, enlace->indice).empty()) {
      // Unlike a missing link or address, a missing gateway does not end the check, because rules
      // and networks can still be judged; its clause goes first.
      auto faltas = faltas_de_ajustes(hechos, tarjeta, papel);
      faltas.insert(faltas.begin(), "falta la puerta de enlace de " + de(tarjeta));
      return faltas;
    }
  }
  return faltas_de_ajustes(hechos, tarjeta, papel);
}

RevisionSalida revisar_salida_linux(const std::string& principal, const std::string& tarjeta) {
  auto hechos = leer_kernel();
  // A failed read is reported in the browser adapter's list, leaving the main adapter's empty.
  if (!hechos) return {{}, {"no pude leer las rutas del sistema"}};
  return {faltas_de_papel(*hechos, principal, PapelNm::principal), faltas_de_papel(*hechos, tarjeta, PapelNm::navegador)};
}

}  // namespace duvanta
