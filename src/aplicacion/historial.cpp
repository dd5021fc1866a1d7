/*
 * Keeps the ended sessions as a JSON array in the settings folder and turns a stop into an entry
 * of it. parar_y_anotar takes a snapshot of the running session, stops it, stamps the end time and
 * hands the record to anotar_sesion, which reads the file again, puts the new record in front and
 * writes the whole list back. Reading goes through de_texto, which drops what does not fit instead
 * of failing, so one bad record costs only itself. to_json and de_texto have to agree on the keys.
 */
#include "aplicacion/historial.hpp"

#include <chrono>

#include "lib/archivos_ajustes.hpp"

namespace duvanta {

using json = nlohmann::ordered_json;

// json(lista) finds this by argument lookup for each record. The two directions are written
// together or left out, so an absent count stays distinct from a count of zero.
void to_json(json& j, const SesionTerminada& s) {
  j = json{{"inicio", s.inicio}, {"fin", s.fin}, {"tarjeta", s.tarjeta}, {"ip", s.ip}, {"datos", s.datos}};
  if (s.enviados && s.recibidos) {
    j["enviados"] = *s.enviados;
    j["recibidos"] = *s.recibidos;
  }
}

namespace {

std::vector<SesionTerminada> de_texto(const std::string& texto) {
  std::vector<SesionTerminada> r;
  // With exceptions off, broken text parses to a discarded value, which is not an array and so
  // gives an empty list.
  const json j = json::parse(texto, nullptr, false);
  if (!j.is_array()) return r;
  for (const auto& e : j) {
    if (!e.is_object() || r.size() == SESIONES_HISTORIAL) continue;
    const auto entero = [&](const char* k) { return e.contains(k) && e[k].is_number_integer(); };
    const auto texto_de = [&](const char* k) { return e.contains(k) && e[k].is_string(); };
    // The parser marks an integer without a minus sign as unsigned: 5 passes, while -5 or 5.0
    // fails, and for "datos" that skips the whole record.
    const auto cuenta = [&](const char* k) { return e.contains(k) && e[k].is_number_unsigned(); };
    if (!entero("inicio") || !entero("fin") || !texto_de("tarjeta") || !texto_de("ip") || !cuenta("datos")) continue;
    SesionTerminada s{e["inicio"].get<int64_t>(), e["fin"].get<int64_t>(), e["tarjeta"].get<std::string>(),
                      e["ip"].get<std::string>(), e["datos"].get<uint64_t>()};
    // Both directions or neither: a record with one alone keeps its total.
    if (cuenta("enviados") && cuenta("recibidos")) {
      s.enviados = e["enviados"].get<uint64_t>();
      s.recibidos = e["recibidos"].get<uint64_t>();
    }
    r.push_back(std::move(s));
  }
  return r;
}

int64_t segundos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::vector<SesionTerminada> leer_historial(const std::filesystem::path& carpeta) {
  auto abierta = CarpetaAbierta::abrir(carpeta);
  if (!abierta || !*abierta) return {};
  auto texto = (*abierta)->leer(ARCHIVO_HISTORIAL);
  if (!texto || !*texto) return {};
  return de_texto(**texto);
}

Resultado<void> anotar_sesion(const std::filesystem::path& carpeta, const SesionTerminada& sesion) {
  auto abierta = CarpetaAbierta::abrir(carpeta, {.crear = true});
  if (!abierta) return fallo(abierta.error());
  if (!*abierta) return fallo("No se pudo crear la carpeta «" + carpeta.string() + "».");
  auto cerrojo = (*abierta)->bloquear();
  if (!cerrojo) return fallo(cerrojo.error());
  std::vector<SesionTerminada> lista{sesion};
  // The new session already fills one place, so a file holding 20 records gives back its first 19
  // and the oldest drops out. The lock taken above spans this read and the replacement, so no
  // other holder's record is lost between them.
  if (auto texto = (*abierta)->leer(ARCHIVO_HISTORIAL); texto && *texto)
    for (auto& s : de_texto(**texto))
      if (lista.size() < SESIONES_HISTORIAL) lista.push_back(std::move(s));
  return (*abierta)->reemplazar(*cerrojo, ARCHIVO_HISTORIAL, json(lista).dump(1) + "\n");
}

Resultado<void> parar_y_anotar(Contexto& contexto, Apagado apagado) {
  // Taken before the stop because detener_sesion removes the proxy, and with it the counters, from
  // the state. The end stays 0 until the stop has returned.
  auto vista = contexto.estado.usar([](Estado& e) -> std::optional<SesionTerminada> {
    if (!e.proxy) return std::nullopt;
    const uint64_t enviados = e.proxy->datos->enviados.load(), recibidos = e.proxy->datos->recibidos.load();
    return SesionTerminada{segundos(e.inicio_sesion), 0, e.tarjeta, e.ip_publica, enviados + recibidos, enviados, recibidos};
  });
  if (!vista) return fallo(vista.error());
  if (auto parado = detener_sesion(contexto.estado, contexto.sistema, apagado); !parado) return parado;
  // Nothing was running, so there is nothing to record; the stop above was still carried out, as
  // it may have an adapter to switch off.
  if (!*vista) return {};
  SesionTerminada s = **vista;
  s.fin = segundos(std::chrono::system_clock::now());
  (void)contexto.estado.usar([&](Estado& e) { e.ultima_sesion = s; });
  // A history that cannot be written costs only the history.
  (void)anotar_sesion(contexto.ajustes.carpeta(), s);
  return {};
}

}  // namespace duvanta
