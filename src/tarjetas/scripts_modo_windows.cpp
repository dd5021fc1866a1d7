#include "tarjetas/scripts_modo_windows.hpp"

#include "lib/powershell.hpp"

namespace duvanta {
namespace {

// Fijar writes the metric to both registry keys and the live interface; Restaurar gives the
// adapter back its automatic metric. Both ignore adapters the system does not know.
constexpr std::string_view PARTE_COMUN = R"PS($ErrorActionPreference = 'SilentlyContinue'
function Claves($a) { 'Tcpip', 'Tcpip6' | ForEach-Object { "HKLM:\SYSTEM\CurrentControlSet\Services\$_\Parameters\Interfaces\$($a.InterfaceGuid)" } }
function Fijar([string]$n, [int]$m) {
  $a = Get-NetAdapter -Name $n; if (-not $a) { return }
  foreach ($r in Claves $a) { if (-not (Test-Path $r)) { New-Item -Path $r -Force | Out-Null }; New-ItemProperty -Path $r -Name InterfaceMetric -Value $m -PropertyType DWord -Force | Out-Null }
  Set-NetIPInterface -InterfaceIndex $a.ifIndex -AutomaticMetric Disabled -InterfaceMetric $m
}
function Restaurar([string]$n) {
  $a = Get-NetAdapter -Name $n; if (-not $a) { return }
  foreach ($r in Claves $a) { Remove-ItemProperty -Path $r -Name InterfaceMetric }
  Set-NetIPInterface -InterfaceIndex $a.ifIndex -AutomaticMetric Enabled
}
)PS";

std::string lineas_eleccion(const Config& c) {
  std::string s;
  for (const auto& nombre : c.ajustadas)
    if (nombre != c.principal && nombre != c.tarjeta)
      s += "Restaurar " + comillas_ps(nombre) + "\n";
  if (!c.principal.empty())
    s += "Fijar " + comillas_ps(c.principal) + " " + std::to_string(METRICA_PRINCIPAL) + "\n";
  s += "Fijar " + comillas_ps(c.tarjeta) + " " + std::to_string(METRICA_NAVEGADOR) + "\n";
  return s;
}

// Switches the adapter on, then for up to 60 × 250 ms re-applies the metric until every IP
// interface it uses (IPv4, and IPv6 when bound) shows it: the registry alone does not reach
// an IPv6 interface that was never adjusted.
std::string bloque_encender(const std::string& t) {
  const std::string m = std::to_string(METRICA_NAVEGADOR);
  // clang-format off
  return "Enable-NetAdapter -Name " + t + " -Confirm:$false\n"
         "$a = Get-NetAdapter -Name " + t + "\n"
         "# IPv4 y, si la tarjeta lo usa, IPv6 (el registro no basta para IPv6 en una tarjeta que nunca se ajustó)\n"
         "$familias = 1 + [int][bool](Get-NetAdapterBinding -Name " + t + " -ComponentID ms_tcpip6).Enabled\n"
         "for ($i = 0; $i -lt 60; $i++) {\n"
         "  $x = @(Get-NetIPInterface -InterfaceIndex $a.ifIndex)\n"
         "  if ($x.Count -ge $familias -and -not ($x | Where-Object InterfaceMetric -ne " + m + ")) { break }\n"
         "  if ($x.Count) { Fijar " + t + " " + m + " }\n"
         "  Start-Sleep -Milliseconds 250\n"
         "}\n";
  // clang-format on
}

}  // namespace

// No source rule here, unlike Linux: Windows sends by the strong host model, so a packet
// leaves only by the adapter that owns its source address, the stack's own resets and ICMP
// included. A reset for the second adapter's address goes out by the second adapter's
// default route (metric 9000), never by the main one.
std::string script_modo_windows(Modo modo, const Config& config) {
  const std::string t = comillas_ps(config.tarjeta);
  if (modo == Modo::apagar) return "Disable-NetAdapter -Name " + t + " -Confirm:$false";
  std::string script = std::string(PARTE_COMUN) + lineas_eleccion(config);
  if (modo == Modo::encender) script += bloque_encender(t);
  return script;
}

Resultado<void> ejecutar_cambio_windows(Ejecutor& ejecutor, Modo modo, const Config& config) {
  if (config.tarjeta.empty()) return {};
  auto hecho = ejecutar_codificado(ejecutor, script_modo_windows(modo, config));
  if (!hecho) return fallo(hecho.error());
  if (hecho->codigo_salida == 0) return {};
  const std::string& errores = hecho->errores;
  const auto fin = errores.find_last_not_of(" \t\r\n");
  if (fin == std::string::npos)
    return fallo("El cambio de tarjetas terminó con un error (código " + std::to_string(hecho->codigo_salida) + ").");
  const auto inicio = errores.find_last_of('\n', fin);
  return fallo(errores.substr(inicio == std::string::npos ? 0 : inicio + 1, fin + 1 - (inicio == std::string::npos ? 0 : inicio + 1)));
}

}  // namespace duvanta
