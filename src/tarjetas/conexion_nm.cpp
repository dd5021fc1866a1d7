/*
 * Works out the IP settings a device's applied connection should carry for its role, and
 * recognises entries of that same shape when they are read back. The shapes ajustes_nm builds and
 * the ones regla_nm_nuestra and ruta_nm_nuestra accept must change together, or entries set
 * earlier would no longer be recognised as ours. Nothing here talks to NetworkManager: the
 * functions only compute values or compose the user's texts.
 */
#include "tarjetas/conexion_nm.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

#include "tarjetas/origen_linux.hpp"
#include "tarjetas/scripts_modo_windows.hpp"

namespace duvanta {
namespace {

// Takes the full dotted form only, so an empty string or an IPv6 address gives false and callers
// need no separate check for empty.
bool es_ipv4(const std::string& ip) {
  in_addr a{};
  return inet_pton(AF_INET, ip.c_str(), &a) == 1;
}

// 4294967295, the least preferred metric: the unreachable route carrying it loses to a default
// route of metric 0 and matches only when that one is missing.
constexpr int64_t METRICA_ULTIMA = std::numeric_limits<uint32_t>::max();

}  // namespace

bool regla_nm_nuestra(const ReglaKernel& r) {
  return r.prioridad == PRIORIDAD_ORIGEN && r.tabla == TABLA_ORIGEN && r.largo_origen == 32 && es_ipv4(r.origen);
}

// A default route with a source address falls through to the second test, where largo > 0 rejects
// it.
bool ruta_nm_nuestra(const RutaNm& r) {
  if (r.destino == "0.0.0.0" && r.largo == 0 && r.origen.empty())
    return r.inalcanzable ? r.puerta.empty() && r.metrica == METRICA_ULTIMA : es_ipv4(r.puerta) && r.metrica == 0;
  return !r.inalcanzable && r.puerta.empty() && r.metrica == 0 && r.largo > 0 && r.largo < 32 && es_ipv4(r.origen) &&
         red_de(r.origen, r.largo) == r.destino;
}

AjustesNm ajustes_nm(PapelNm papel, const AjustesNm& guardado, const std::vector<DireccionNm>& direcciones,
                     const std::string& puerta, const std::vector<ReglaKernel>& aplicadas,
                     const std::vector<DireccionKernel>& todas) {
  AjustesNm a;
  // Copied before the roles part, so the main adapter also keeps its profile's value; only the
  // browser's role overrides it.
  a.nunca_por_defecto = guardado.nunca_por_defecto;
  if (papel == PapelNm::otra) {
    a.metrica_v4 = guardado.metrica_v4;
    a.metrica_v6 = guardado.metrica_v6;
    return a;
  }
  const int64_t metrica = papel == PapelNm::principal ? METRICA_PRINCIPAL : METRICA_NAVEGADOR;
  a.metrica_v4 = a.metrica_v6 = metrica;
  if (papel != PapelNm::navegador) return a;
  a.nunca_por_defecto = true;

  for (const auto& d : direcciones) {
    if (!es_ipv4(d.ip) || d.prefijo > 32) continue;
    a.reglas.push_back({PRIORIDAD_ORIGEN, TABLA_ORIGEN, d.ip, 32});
    // Such an address still has its source rule, but a /32 has no network to route and a /0 would
    // clash with the default routes below.
    if (d.prefijo == 0 || d.prefijo == 32) continue;
    const std::string red = red_de(d.ip, d.prefijo);
    const RutaNm subred{red, d.prefijo, "", 0, false, d.ip};
    if (std::ranges::none_of(a.rutas, [&](const RutaNm& r) { return r.destino == red && r.largo == d.prefijo; }))
      a.rutas.push_back(subred);
  }
  if (a.reglas.empty()) return a;  // no address: nothing would look the table up
  // Runs after the current addresses are in a.reglas, so an applied rule for one of them is not
  // added twice.
  for (const auto& r : aplicadas)
    if (regla_nm_nuestra(r) && std::ranges::find(a.reglas, r.origen, &ReglaKernel::origen) == a.reglas.end() &&
        sigue_regla_pasada(r.origen, true, todas))
      a.reglas.push_back({PRIORIDAD_ORIGEN, TABLA_ORIGEN, r.origen, 32});
  // Without a usable gateway only the unreachable route is added: a lookup that finds nothing in
  // this table would go on to the later rules and could leave through the main table.
  if (es_ipv4(puerta)) a.rutas.push_back({"0.0.0.0", 0, puerta, 0, false, ""});
  a.rutas.push_back({"0.0.0.0", 0, "", METRICA_ULTIMA, true, ""});
  return a;
}

std::string texto_nm_sin_servicio() {
  return "No pude hablar con NetworkManager para cambiar las tarjetas de red. Revisa que esté en marcha.";
}
std::string texto_nm_encender(const std::string& tarjeta) {
  return "NetworkManager no pudo encender la tarjeta «" + tarjeta +
         "». Revisa que tenga una conexión guardada y que su red esté disponible.";
}
std::string texto_nm_encender_tarde(const std::string& tarjeta) {
  return "NetworkManager no terminó de encender la tarjeta «" + tarjeta + "» a tiempo.";
}
std::string texto_nm_apagar(const std::string& tarjeta) {
  return "NetworkManager no pudo apagar la tarjeta «" + tarjeta + "».";
}
std::string texto_nm_prioridades(const std::string& tarjeta) {
  return "NetworkManager no aceptó las prioridades de la tarjeta «" + tarjeta + "».";
}
std::string texto_nm_sin_permiso(const std::string& tarjeta) {
  return "NetworkManager no te deja cambiar la tarjeta «" + tarjeta + "».";
}

}  // namespace duvanta
