/*
 * Builds the list of Windows adapters from one PowerShell run. The script gathers the facts of
 * each adapter and prints them as JSON; leer_tarjetas_windows hands that text to
 * leer_salida_inventario, which parses it and makes one Tarjeta per element through tarjeta_de.
 * The keys the script writes must match those the helpers look up, since a key that is not found
 * just leaves a default.
 */
#include "tarjetas/inventario_windows.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "lib/powershell.hpp"

namespace duvanta {
namespace {

using nlohmann::json;

std::string texto_de(const json& e, const char* clave) {
  auto it = e.find(clave);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes a bare string as well as an array, and skips array elements that are not strings, so one
// odd entry does not lose the others.
std::vector<std::string> dns_de(const json& e) {
  std::vector<std::string> dns;
  auto it = e.find("dns");
  if (it == e.end()) return dns;
  if (it->is_string()) dns.push_back(it->get<std::string>());
  if (it->is_array())
    for (const auto& d : *it)
      if (d.is_string()) dns.push_back(d.get<std::string>());
  return dns;
}

// 9999 is also what the script writes for an adapter without a gateway. For example 25 gives 25,
// while 3000000000, -1 and 25.0 give 9999.
int32_t metrica_de(const json& e) {
  auto it = e.find("metrica");
  if (it == e.end()) return 9999;
  // Only whole numbers from 0 up that fit the field; fractions and negatives are not metrics.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return static_cast<int32_t>(v);
  } else if (it->is_number_integer()) {
    auto v = it->get<int64_t>();
    if (v >= 0 && v <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(v);
  }
  return 9999;
}

Tarjeta tarjeta_de(const json& e) {
  Tarjeta t;
  // An element that is not an object still becomes a record, holding only the defaults.
  if (!e.is_object()) return t;
  t.nombre = texto_de(e, "nombre");
  t.descripcion = texto_de(e, "descripcion");
  t.ip = texto_de(e, "ip");
  t.puerta = texto_de(e, "puerta");
  t.dns = dns_de(e);
  t.metrica = metrica_de(e);
  // Read once here; a word the table does not know is an adapter on without a link.
  if (auto it = e.find("estado"); it != e.end()) t.estado = it->get<EstadoTarjeta>();
  if (auto it = e.find("indice"); it != e.end() && it->is_number_unsigned() &&
                                  it->get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
    t.indice = static_cast<uint32_t>(it->get<uint64_t>());
  return t;
}

}  // namespace

// The pipe into ConvertTo-Json unrolls the array, so a single adapter prints as a bare object and
// no adapter prints nothing. The metric is interface plus route: 25 and 10 give 35.
const std::string& script_inventario_windows() {
  static const std::string script =
      std::string(SALIDA_UTF8) + "\n" +
      R"PS(@(Get-NetAdapter -ErrorAction SilentlyContinue | Where-Object { $_.HardwareInterface -and -not $_.Virtual } | ForEach-Object {
  $st = [string]$_.Status; if ($st -eq 'Not Present' -and [string]$_.AdminStatus -eq 'Down') { $st = 'Disabled' }
  $c = Get-NetIPConfiguration -InterfaceIndex $_.ifIndex -ErrorAction SilentlyContinue
  $gw = $c.IPv4DefaultGateway | Select-Object -First 1
  $m = 9999; if ($gw) { $m = (Get-NetIPInterface -InterfaceIndex $_.ifIndex -AddressFamily IPv4).InterfaceMetric + $gw.RouteMetric }
  [pscustomobject]@{ nombre = $_.Name; descripcion = $_.InterfaceDescription; estado = $st; indice = [int]$_.ifIndex
    ip = if ($c.IPv4Address) { $c.IPv4Address[0].IPAddress } else { '' }; puerta = if ($gw) { $gw.NextHop } else { '' }
    dns = @($c.DNSServer | Where-Object AddressFamily -eq 2 | ForEach-Object ServerAddresses); metrica = [int]$m } }) | ConvertTo-Json -Depth 3 -Compress)PS";
  return script;
}

std::vector<Tarjeta> leer_salida_inventario(std::string_view salida) {
  // Windows PowerShell may put a byte-order mark in front of UTF-8 output.
  if (salida.starts_with("\xEF\xBB\xBF")) salida.remove_prefix(3);
  // With exceptions off, text that does not parse gives a discarded value, neither array nor
  // object, so the list stays empty.
  const json j = json::parse(salida, nullptr, false);
  std::vector<Tarjeta> tarjetas;
  if (j.is_array()) {
    for (const auto& e : j) tarjetas.push_back(tarjeta_de(e));
  } else if (j.is_object()) {
    tarjetas.push_back(tarjeta_de(j));
  }
  return tarjetas;
}

std::vector<Tarjeta> leer_tarjetas_windows(Ejecutor& ejecutor) {
  auto salida = ejecutar_powershell(ejecutor, script_inventario_windows(), false);
  if (!salida) return {};
  return leer_salida_inventario(salida->salida);
}

}  // namespace duvanta
