/*
 * Checks how Windows processes using a browser profile are found and closed, with no real process
 * touched. A recording executor stands in for PowerShell and taskkill, and a fake clock makes the
 * waits instant. Scan output is lines of process id, child flag and hex command line. The tests
 * cover the query text, the parsing of those lines, and then the order of scans, close requests
 * and sleeps that the closing routine produces.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "navegadores/procesos_linux.hpp"
#include "navegadores/procesos_windows.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using prueba::EjecutorGrabador;

const std::vector<std::string> RUTAS = {"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox"};
// Both paths contain spaces, so each is quoted to stay one argument when the command line is
// split.
const std::string FIREFOX = "\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -profile \"" + RUTAS[0] + "\"";

std::string hexadecimal(std::string_view bytes) {
  std::string texto;
  // The unsigned char keeps bytes above 0x7F from becoming negative indexes; 'a' (0x61) gives
  // "61".
  for (unsigned char c : bytes) texto += "0123456789ABCDEF"[c >> 4], texto += "0123456789ABCDEF"[c & 15];
  return texto;
}

TEST(ProcesosWindows, ScriptDeUnaLinea) {
  // The query's own command line contains the marker it searches for, hence the exclusion of $PID
  // and of powershell.exe by name. Hex keeps a command line with spaces or non-ASCII text in one
  // ASCII piece; BitConverter puts dashes between bytes, which the replace removes.
  EXPECT_EQ(script_procesos_windows(),
            "Get-CimInstance Win32_Process | Where-Object { $_.ProcessId -ne $PID -and $_.Name -ne "
            "'powershell.exe' -and $_.CommandLine -like '*\\Duvanta\\Perfil *' } | ForEach-Object { "
            "\"$($_.ProcessId) $([int]($_.CommandLine -like '*-contentproc*' -or $_.CommandLine -like "
            "'*--type=*')) $([BitConverter]::ToString([Text.Encoding]::UTF8.GetBytes($_.CommandLine)) -replace "
            "'-','')\" }");

  // The marker picks the candidates; their arguments decide.
  EjecutorGrabador ejecutor;
  // Three candidates, one match: 4321 passes the folder itself as its profile, 17 only opens a
  // file inside it, and 18 has no command line to judge by.
  ejecutor.responder_salida("4321 0 " + hexadecimal(FIREFOX) + "\r\n17 0 " +
                            hexadecimal("notepad.exe \"" + RUTAS[0] + "\\prefs.js\"") + "\r\n18 0\r\n");
  EXPECT_EQ(procesos_del_perfil_windows(ejecutor, RUTAS), (std::vector<ProcesoPerfil>{{4321, false}}));
  ASSERT_EQ(ejecutor.llamadas.size(), 1u);
  EXPECT_EQ(ejecutor.llamadas[0].programa, "powershell.exe");
  EXPECT_EQ(ejecutor.llamadas[0].argumentos,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", script_procesos_windows()}));

  // A scan that cannot run gives the same empty list as a scan that finds nothing.
  ejecutor.respuestas.push_back(fallo("powershell.exe: not found"));
  EXPECT_TRUE(procesos_del_perfil_windows(ejecutor, RUTAS).empty());
}

TEST(ProcesosWindows, LecturaDeLaSalida) {
  // Ids must be decimal and fit 32 bits: 4294967295 is kept, 4294967296 drops its line. One
  // leading plus is accepted, a minus or a doubled sign is not. The flag is true only for exactly
  // "1", so "10", "true" and a missing flag all read as false.
  const std::pair<std::string, std::vector<ProcesoPerfil>> casos[] = {
      {"4321 1", {{4321, true}}},
      {"4321", {{4321, false}}},
      {"junk 1\nWARNING: x\n\n", {}},
      {"  12\t1 extra\r\n+7 0\r\n13 10\r\n14 true\r\n", {{12, true}, {7, false}, {13, false}, {14, false}}},
      {"4294967295 1\n4294967296 1\n-1 1\n+-3 1\n++3 1\n+ 1\n0x10 1\n", {{4294967295u, true}}},
  };
  for (const auto& [salida, esperado] : casos) EXPECT_EQ(leer_procesos_windows(salida), esperado) << salida;

  // The third piece is the command line in hex (UTF-8, non-ASCII kept); anything else is none.
  EXPECT_EQ(leer_salida_procesos_windows("5 1 " + hexadecimal("a \u00f1") + "\n6 0 4g\n7 0 414\n8 0 6162\n9 0\n"),
            (std::vector<ProcesoListado>{{{5, true}, "a \u00f1"},
                                         {{6, false}, std::nullopt},
                                         {{7, false}, std::nullopt},
                                         {{8, false}, "ab"},
                                         {{9, false}, std::nullopt}}));
}

// Runs cerrar_navegador_windows against a browser whose scans answer `escaneo(tiempo)`.
std::vector<std::string> cerrar(const std::function<std::string(std::chrono::milliseconds)>& escaneo,
                                prueba::RelojFalso& reloj) {
  EjecutorGrabador ejecutor;
  std::vector<std::string> pasos;
  // The scan's answer depends on the fake clock's elapsed time, so processes vanish only as the
  // code under test sleeps.
  ejecutor.responder = [&](const prueba::Llamada& l) -> EjecutorGrabador::Respuesta {
    if (l.programa == "powershell.exe") {
      pasos.push_back("escaneo");
      // Every listed process is a browser of the profile.
      std::string salida;
      std::istringstream lineas(escaneo(reloj.transcurrido()));
      for (std::string linea; std::getline(lineas, linea);) salida += linea + " " + hexadecimal(FIREFOX) + "\n";
      return SalidaProceso{0, salida, ""};
    }
    std::string paso = l.programa;
    for (const auto& a : l.argumentos) paso += " " + a;
    pasos.push_back(paso);
    // Every taskkill reports failure, so the expected steps show that closing goes by what the
    // next scan lists, not by this exit code.
    return SalidaProceso{128, "", "ERROR"};
  };
  cerrar_navegador_windows(ejecutor, reloj, RUTAS);
  return pasos;
}

TEST(ProcesosWindows, CierreAmableAntesDelPlazo) {
  prueba::RelojFalso reloj;
  // Only 10 is asked to close, since 11 and 12 carry the child flag. Scans at 400, 800, 1200 and
  // 1600 ms still list them; the one at 2000 ms is empty and ends the wait without force.
  const auto pasos = cerrar(
      [](auto t) { return t < 2000ms ? "10 0\n11 1\n12 1\n" : ""; }, reloj);
  EXPECT_EQ(pasos, (std::vector<std::string>{"escaneo", "taskkill.exe /PID 10", "escaneo", "escaneo",
                                             "escaneo", "escaneo", "escaneo"}));
  EXPECT_EQ(reloj.dormidas, std::vector<std::chrono::milliseconds>(5, 400ms));
}

TEST(ProcesosWindows, CierreForzadoTrasSeisSegundos) {
  prueba::RelojFalso reloj;
  const auto pasos = cerrar([](auto) { return "10 0\n11 1\n20 0\n"; }, reloj);
  std::vector<std::string> esperados = {"escaneo", "taskkill.exe /PID 10", "taskkill.exe /PID 20"};
  // Fifteen waits of 400 ms, each followed by a scan, use up the 6000 ms. One more scan then
  // supplies the ids to force, child 11 included, so the kill works from a fresh list.
  esperados.insert(esperados.end(), 15, "escaneo");
  esperados.insert(esperados.end(), {"escaneo", "taskkill.exe /PID 10 /T /F", "taskkill.exe /PID 11 /T /F",
                                     "taskkill.exe /PID 20 /T /F"});
  EXPECT_EQ(pasos, esperados);
  EXPECT_EQ(reloj.transcurrido(), 6000ms);
}

TEST(ProcesosWindows, SinProcesosVuelveEnLaPrimeraConsulta) {
  prueba::RelojFalso reloj;
  // With nothing listed no taskkill runs, yet one 400 ms wait and a second scan still happen
  // before returning.
  EXPECT_EQ(cerrar([](auto) { return ""; }, reloj), (std::vector<std::string>{"escaneo", "escaneo"}));
  EXPECT_EQ(reloj.dormidas, std::vector<std::chrono::milliseconds>{400ms});
}

}  // namespace
}  // namespace duvanta
