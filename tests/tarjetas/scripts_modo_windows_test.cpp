#include <gtest/gtest.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "lib/config.hpp"
#include "tarjetas/comando_codificado.hpp"
#include "tarjetas/modo_elevado.hpp"
#include "plataforma/sistema_windows.hpp"
#include "tarjetas/tareas_windows.hpp"

namespace duvanta {
namespace {

const std::string COMUN = R"PS($ErrorActionPreference = 'SilentlyContinue'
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

const std::string ENCENDER_CASA = R"PS(Enable-NetAdapter -Name 'Wi-Fi ''casa''' -Confirm:$false
$a = Get-NetAdapter -Name 'Wi-Fi ''casa'''
# IPv4 y, si la tarjeta lo usa, IPv6 (el registro no basta para IPv6 en una tarjeta que nunca se ajustó)
$familias = 1 + [int][bool](Get-NetAdapterBinding -Name 'Wi-Fi ''casa''' -ComponentID ms_tcpip6).Enabled
for ($i = 0; $i -lt 60; $i++) {
  $x = @(Get-NetIPInterface -InterfaceIndex $a.ifIndex)
  if ($x.Count -ge $familias -and -not ($x | Where-Object InterfaceMetric -ne 9000)) { break }
  if ($x.Count) { Fijar 'Wi-Fi ''casa''' 9000 }
  Start-Sleep -Milliseconds 250
}
)PS";

// The elevated worker on the Windows system: the script it hands to PowerShell and what it
// leaves in `ajustadas`.
TEST(ModoElevadoWindows, GuionYAjustadas) {
  struct Caso {
    std::string nombre;
    Modo modo;
    Config antes;
    bool arranca;         // whether PowerShell starts at all
    std::string script;   // "" = nothing runs
    std::vector<std::string> ajustadas_despues;
  };
  const Caso casos[] = {
      {"restaura solo lo que ya no está elegido", Modo::ajustar, {"C", "B", {"A", "B"}, "firefox"},
       true, COMUN + "Restaurar 'A'\nFijar 'B' 5\nFijar 'C' 9000\n", {"B", "C"}},
      {"sin principal solo se fija el navegador", Modo::ajustar, {"C", "", {}, ""}, true,
       COMUN + "Fijar 'C' 9000\n", {"C"}},
      {"encender con comillas en el nombre", Modo::encender,
       {"Wi-Fi 'casa'", "Ethernet", {"Ethernet", "Vieja", "Wi-Fi 'casa'"}, ""}, true,
       COMUN + "Restaurar 'Vieja'\nFijar 'Ethernet' 5\nFijar 'Wi-Fi ''casa''' 9000\n" + ENCENDER_CASA,
       {"Ethernet", "Wi-Fi 'casa'"}},
      {"comillas tipográficas también se doblan", Modo::ajustar, {"Red ‘x’", "", {}, ""}, true,
       COMUN + "Fijar 'Red ‘‘x’’' 9000\n", {"Red ‘x’"}},
      {"apagar no toca métricas ni ajustadas", Modo::apagar, {"Wi-Fi 'casa'", "Ethernet", {"Z"}, ""},
       true, "Disable-NetAdapter -Name 'Wi-Fi ''casa''' -Confirm:$false", {"Z"}},
      {"sin tarjeta no se hace nada", Modo::encender, {"", "Ethernet", {"Z"}, ""}, true, "", {"Z"}},
      {"PowerShell que no arranca: no anota", Modo::encender, {"C", "B", {}, ""}, false,
       COMUN + "Fijar 'B' 5\nFijar 'C' 9000\n" +
           "Enable-NetAdapter -Name 'C' -Confirm:$false\n$a = Get-NetAdapter -Name 'C'\n"
           "# IPv4 y, si la tarjeta lo usa, IPv6 (el registro no basta para IPv6 en una tarjeta que nunca se ajustó)\n"
           "$familias = 1 + [int][bool](Get-NetAdapterBinding -Name 'C' -ComponentID ms_tcpip6).Enabled\n"
           "for ($i = 0; $i -lt 60; $i++) {\n  $x = @(Get-NetIPInterface -InterfaceIndex $a.ifIndex)\n"
           "  if ($x.Count -ge $familias -and -not ($x | Where-Object InterfaceMetric -ne 9000)) { break }\n"
           "  if ($x.Count) { Fijar 'C' 9000 }\n  Start-Sleep -Milliseconds 250\n}\n",
       {}},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal tmp;
    prueba::EjecutorGrabador ejecutor;
    prueba::RelojFalso reloj;
    SistemaWindows sistema(
        ejecutor, reloj,
        [&](const char* n) -> std::optional<std::string> {
          if (std::string_view(n) == "APPDATA") return tmp.ruta.string();
          return std::nullopt;
        },
        [] { return Resultado<std::filesystem::path>("C:\\Duvanta\\duvanta.exe"); });
    if (!c.arranca) ejecutor.respuestas.push_back(fallo("no se encontró powershell.exe"));
    const auto carpeta = tmp.ruta / "Duvanta";
    guardar_config(carpeta, c.antes);

    (void)sistema;
    servir_trabajador_windows(ejecutor, c.modo, carpeta);

    if (c.script.empty()) {
      EXPECT_TRUE(ejecutor.llamadas.empty()) << c.nombre;
    } else {
      ASSERT_EQ(ejecutor.llamadas.size(), 1u) << c.nombre;
      const auto& ll = ejecutor.llamadas[0];
      EXPECT_EQ(ll.programa, "powershell.exe");
      ASSERT_EQ(ll.argumentos.size(), 6u);
      EXPECT_EQ(std::vector(ll.argumentos.begin(), ll.argumentos.end() - 1),
                (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                          "Bypass", "-EncodedCommand"}));
      EXPECT_EQ(prueba::decodificar_ps(ll.argumentos[5]), c.script) << c.nombre;
    }
    Config despues = c.antes;
    despues.ajustadas = c.ajustadas_despues;
    EXPECT_EQ(cargar_config(carpeta), despues) << c.nombre;
  }
}

}  // namespace
}  // namespace duvanta
