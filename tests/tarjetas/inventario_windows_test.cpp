/*
 * Runs the Windows inventory against a recording executor that answers with prepared PowerShell
 * output, so no adapter of the machine is read. One test checks how that output becomes an ordered
 * list of Tarjeta and which command was run. Another checks the script's text for what that
 * reading needs, because the script itself is not executed here. The last covers a PowerShell that
 * does not start.
 */
#include <gtest/gtest.h>

#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "tarjetas/inventario.hpp"
#include "tarjetas/inventario_windows.hpp"
#include "plataforma/sistema_windows.hpp"

namespace duvanta {
namespace {

using enum EstadoTarjeta;

// The executor and the clock are declared before `sistema` because members are built in
// declaration order and its initializer uses both. The environment lookup finds nothing and the
// path function fails, so a result cannot depend on the machine running the test.
struct Windows {
  prueba::EjecutorGrabador ejecutor;
  prueba::RelojFalso reloj;
  SistemaWindows sistema{ejecutor, reloj, [](const char*) { return std::nullopt; },
                         [] { return Resultado<std::filesystem::path>(fallo("sin ruta")); }};
};

// Takes the arguments in a different order from Tarjeta's fields: the three that vary most come
// first and the rest default to what a missing member is read as. The return below is positional,
// so a change in Tarjeta's field order must be followed there.
Tarjeta tarjeta(std::string nombre, int32_t metrica, bool principal, EstadoTarjeta estado,
                std::string ip = "", std::string puerta = "", std::vector<std::string> dns = {},
                std::string descripcion = "", uint32_t indice = 0) {
  return {nombre, descripcion, ip, puerta, dns, metrica, principal, estado, indice};
}

TEST(InventarioWindows, EjecutaElScriptSinBypassYOrdenaLaSalida) {
  struct Caso {
    std::string nombre;
    std::string salida;
    std::vector<Tarjeta> esperadas;
  };
  // The list is sorted by metric, lowest first, and ties keep the order of the output: A and B at
  // 50 stay A, B. The first one is `principal` only when its metric is below 9999, the value for
  // no gateway; 9998 still counts, even disconnected. A metric that is negative, fractional, text
  // or too big for int32_t (3000000000) becomes 9999, while 0 is valid. An element that is not an
  // object, such as the bare 5, still yields an adapter with default values. Output that is not
  // complete JSON gives an empty list, losing even adapters already read whole.
  const Caso casos[] = {
      {"cable con puerta y Wi-Fi sin ella",
       R"([{"nombre":"Wi-Fi","descripcion":"Intel AX201","estado":"Disconnected","ip":"","puerta":"","dns":[],"metrica":9999},)"
       R"({"nombre":"Ethernet","descripcion":"Realtek PCIe","estado":"Up","indice":12,"ip":"192.168.1.20","puerta":"192.168.1.1","dns":["192.168.1.1","9.9.9.9"],"metrica":25}])"
       "\r\n",
       {tarjeta("Ethernet", 25, true, arriba, "192.168.1.20", "192.168.1.1",
                {"192.168.1.1", "9.9.9.9"}, "Realtek PCIe", 12),
        tarjeta("Wi-Fi", 9999, false, desconectada, "", "", {}, "Intel AX201")}},
      {"métricas iguales conservan el orden del sistema",
       R"([{"nombre":"X","metrica":9999},{"nombre":"A","estado":"Up","metrica":50},{"nombre":"B","estado":"Up","metrica":50},{"nombre":"C","metrica":9998}])",
       {tarjeta("A", 50, true, arriba), tarjeta("B", 50, false, arriba),
        tarjeta("C", 9998, false, desconectada), tarjeta("X", 9999, false, desconectada)}},
      {"un solo adaptador llega como objeto",
       R"({"nombre":"Wi-Fi 'casa'","estado":"Disabled","dns":"192.168.0.1","metrica":9999})",
       {tarjeta("Wi-Fi 'casa'", 9999, false, apagada, "", "", {"192.168.0.1"})}},
      {"cada palabra del sistema, una vez; otra o ninguna: encendida sin conexión",
       R"([{"nombre":"A","estado":"Up"},{"nombre":"B","estado":"Disconnected"},{"nombre":"C","estado":"Disabled"},)"
       R"({"nombre":"D","estado":"Not Present"},{"nombre":"E","estado":"Dormant"},{"nombre":"F","estado":"LowerLayerDown"},)"
       R"({"nombre":"G","estado":"up"},{"nombre":"H","estado":""},{"nombre":"I","estado":null},{"nombre":"J"}])",
       {tarjeta("A", 9999, false, arriba), tarjeta("B", 9999, false, desconectada),
        tarjeta("C", 9999, false, apagada), tarjeta("D", 9999, false, ausente),
        tarjeta("E", 9999, false, desconectada), tarjeta("F", 9999, false, desconectada),
        tarjeta("G", 9999, false, desconectada), tarjeta("H", 9999, false, desconectada),
        tarjeta("I", 9999, false, desconectada), tarjeta("J", 9999, false, desconectada)}},
      {"solo puerta 9998 aún es principal",
       R"({"nombre":"Móvil","metrica":9998})",
       {tarjeta("Móvil", 9998, true, desconectada)}},
      {"solo servidores IPv6: dns vacío",
       R"([{"nombre":"Ethernet 2","estado":"Up","ip":"10.0.0.5","puerta":"10.0.0.1","dns":[],"metrica":35}])",
       {tarjeta("Ethernet 2", 35, true, arriba, "10.0.0.5", "10.0.0.1")}},
      {"miembros basura toman sus valores por defecto",
       R"([{"nombre":"J","ip":7,"puerta":null,"dns":[1,"1.1.1.1",null,["x"]],"metrica":-5,"indice":-3},)"
       R"({"nombre":"F","metrica":12.5},5,{"nombre":["N"],"estado":true,"dns":{"a":"b"},"metrica":"20"},)"
       R"({"nombre":"G","metrica":3000000000},{"nombre":"H","metrica":0}])",
       {tarjeta("H", 0, true, desconectada),
        tarjeta("J", 9999, false, desconectada, "", "", {"1.1.1.1"}),
        tarjeta("F", 9999, false, desconectada), tarjeta("", 9999, false, desconectada),
        tarjeta("", 9999, false, desconectada), tarjeta("G", 9999, false, desconectada)}},
      {"marca de orden de bytes delante",
       "\xEF\xBB\xBF{\"nombre\":\"Ñandú\",\"metrica\":9999}",
       {tarjeta("Ñandú", 9999, false, desconectada)}},
      {"null", "null\r\n", {}},
      {"vacía", "", {}},
      {"lista vacía", "[]", {}},
      {"no es JSON", "Get-NetAdapter : El término no se reconoce", {}},
      {"JSON cortado", R"([{"nombre":"A","metrica":5})", {}},
  };
  for (const auto& c : casos) {
    // A new executor for each case, so the count of one call below belongs to this case alone.
    Windows w;
    w.ejecutor.responder_salida(c.salida, 1);  // the exit code is not looked at
    EXPECT_EQ(inventario_tarjetas(w.sistema), c.esperadas) << c.nombre;
    // Fatal on purpose: the lines below index the first call, which would not exist if nothing had
    // run.
    ASSERT_EQ(w.ejecutor.llamadas.size(), 1u);
    EXPECT_EQ(w.ejecutor.llamadas[0].programa, "powershell.exe");
    // The whole argument list is compared, so adding a switch such as an execution policy bypass
    // fails the test.
    EXPECT_EQ(w.ejecutor.llamadas[0].argumentos,
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", script_inventario_windows()}));
  }
}

// What the reading of the output depends on: UTF-8 from the first line (names outside ASCII
// arrive intact), physical adapters only, JSON at the end, each member it reads once, and how
// state, metric and name servers are taken.
TEST(InventarioWindows, ElScriptDaLoQueLaLecturaEspera) {
  const std::string& script = script_inventario_windows();
  // The encoding has to be set before anything is written, or names such as Móvil would arrive in
  // the console's own code page.
  EXPECT_TRUE(script.starts_with("[Console]::OutputEncoding=[Text.Encoding]::UTF8\n")) << script;
  EXPECT_TRUE(script.ends_with("}) | ConvertTo-Json -Depth 3 -Compress")) << script;
  struct Pieza {
    const char* que;
    const char* trozo;
  };
  // The pieces are searched for literally, so even a change of spacing in the script has to be
  // repeated here. For the metric, an interface at 25 with a route at 0 gives 25, and with no
  // gateway the 9999 stays, which the reading never takes as principal. An adapter reported as Not
  // Present is Disabled only if it is also administratively down; otherwise it keeps its word and
  // is read as `ausente`. Address family 2 is IPv4.
  const Pieza piezas[] = {
      {"un error no lista nada en vez de parar", "@(Get-NetAdapter -ErrorAction SilentlyContinue |"},
      {"solo tarjetas físicas", "Where-Object { $_.HardwareInterface -and -not $_.Virtual }"},
      {"apagada y no presente es Disabled",
       "$st = [string]$_.Status; if ($st -eq 'Not Present' -and [string]$_.AdminStatus -eq 'Down') { $st = 'Disabled' }"},
      {"la primera puerta IPv4", "$gw = $c.IPv4DefaultGateway | Select-Object -First 1"},
      {"métrica: interfaz más ruta, 9999 sin puerta",
       "$m = 9999; if ($gw) { $m = (Get-NetIPInterface -InterfaceIndex $_.ifIndex -AddressFamily IPv4).InterfaceMetric + "
       "$gw.RouteMetric }"},
      {"la primera dirección IPv4", "ip = if ($c.IPv4Address) { $c.IPv4Address[0].IPAddress } else { '' }"},
      {"solo servidores IPv4", "dns = @($c.DNSServer | Where-Object AddressFamily -eq 2 | ForEach-Object ServerAddresses)"},
  };
  for (const auto& p : piezas) EXPECT_NE(script.find(p.trozo), std::string::npos) << p.que;
  for (std::string miembro : {"nombre", "descripcion", "estado", "indice", "ip", "puerta", "dns", "metrica"}) {
    size_t veces = 0;
    // The blank before the name keeps a short one such as `ip` from matching the end of a longer
    // word. The search resumes one character after each match, so a second assignment would be
    // counted.
    for (size_t i = script.find(" " + miembro + " = "); i != std::string::npos; i = script.find(" " + miembro + " = ", i + 1))
      ++veces;
    EXPECT_EQ(veces, 1u) << miembro;
  }
  // Whole numbers, as the reading takes them.
  for (const char* entero : {"indice = [int]$_.ifIndex", "metrica = [int]$m"})
    EXPECT_NE(script.find(entero), std::string::npos) << entero;
}

TEST(InventarioWindows, PowerShellQueNoArrancaDaListaVacia) {
  Windows w;
  // The run itself fails here, unlike the exit code of 1 above, where there is still output to
  // read. The caller gets an empty list and no error, the same as for unreadable output.
  w.ejecutor.respuestas.push_back(fallo("El sistema no puede encontrar el archivo especificado."));
  EXPECT_TRUE(inventario_tarjetas(w.sistema).empty());
}

}  // namespace
}  // namespace duvanta
