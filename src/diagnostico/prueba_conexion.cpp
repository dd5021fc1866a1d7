#include "diagnostico/prueba_conexion.hpp"

#include <cmath>

#include "diagnostico/errores_red.hpp"
#include "diagnostico/ubicacion.hpp"
#include "lib/ajustes.hpp"
#include "proxy/salida.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;

std::string recurso_descarga() { return "/__down?bytes=" + std::to_string(BYTES_PRUEBA); }

// One pair of answer members: the value, or null and the error text.
void poner(json& respuesta, const char* valor, const char* error, const Resultado<json>& r) {
  respuesta[valor] = r ? *r : json(nullptr);
  respuesta[error] = r ? json(nullptr) : json(error_red_en_espanol(r.error()));
}

Resultado<json> velocidad(const Resultado<RespuestaHttp>& r) {
  if (!r) return fallo(r.error());
  auto v = mbps(r->bytes, r->segundos);
  // A speed that is not finite is not an error: the value and the error text then both end up
  // null.
  return v ? json(*v) : json(nullptr);
}

Resultado<json> descarga_por_proxy(uint16_t puerto, Reloj& reloj, Plazos plazos) {
  auto c = conectar_socks(puerto, HOST_VELOCIDAD, plazos);
  if (!c) return fallo(c.error());
  return velocidad(intercambio_http(std::move(*c), HOST_VELOCIDAD, recurso_descarga(), false, reloj, plazos));
}

Resultado<json> descarga_directa(const RutaProxy& ruta, Reloj& reloj, Plazos plazos) {
  if (!ruta.ip) return fallo(std::string(TEXTO_SIN_IP));
  // An empty cache for this call, so the address comes from a lookup over ruta and not from an
  // earlier step.
  CacheDns cache;
  auto destino = resolver_nombre(HOST_VELOCIDAD, ruta, cache, reloj);
  if (!destino) return fallo(std::string(TEXTO_SIN_NOMBRE));
  auto c = conectar_desde(*ruta.ip, *destino, 80);
  if (!c) return fallo(c.error());
  return velocidad(intercambio_http(std::move(*c), HOST_VELOCIDAD, recurso_descarga(), false, reloj, plazos));
}

}  // namespace

std::optional<double> mbps(uint64_t bytes, double segundos) {
  // 25000000 bytes in 3 s are 200 Mbit / 3 = 66.67, rounded through 667 to 66.7. Zero seconds
  // would give infinity or NaN, which the check below turns into nothing.
  const double v = static_cast<double>(bytes) * 8 / 1e6 / segundos;
  const double redondeado = std::round(v * 10) / 10;
  if (!std::isfinite(redondeado)) return std::nullopt;
  return redondeado;
}

json probar(const RutaProxy& ruta, uint16_t puerto, Reloj& reloj, Plazos plazos,
           const std::function<void(std::string_view)>& al_paso) {
  auto paso = [&](std::string_view p) {
    if (al_paso) al_paso(p);
  };
  json r = json::object();
  paso("ubicacion");
  poner(r, "ubicacion", "ubicacion_error", ubicacion_por_proxy(puerto, reloj, plazos));

  paso("dns");
  {
    CacheDns cache;  // fresh: the lookup always asks the servers
    const auto antes = reloj.ahora();
    // Without the adapter's address nothing may be asked through it.
    const auto ip = ruta.ip ? resolver_nombre(HOST_DNS_PRUEBA, ruta, cache, reloj) : std::nullopt;
    r["dns_ms"] = ip ? json(std::chrono::duration_cast<std::chrono::milliseconds>(reloj.ahora() - antes).count())
                     : json(nullptr);
    r["dns_error"] = ip ? json(nullptr) : json(std::string(ruta.ip ? TEXTO_SIN_NOMBRE : TEXTO_SIN_IP));
  }
  json servidores = json::array();
  for (Ipv4 d : ruta.dns) servidores.push_back(texto_ipv4(d));
  r["dns_servidores"] = servidores;

  paso("proxy");
  poner(r, "proxy_mbps", "proxy_error", descarga_por_proxy(puerto, reloj, plazos));
  paso("directo");
  poner(r, "directo_mbps", "directo_error", descarga_directa(ruta, reloj, plazos));
  return r;
}

}  // namespace duvanta
