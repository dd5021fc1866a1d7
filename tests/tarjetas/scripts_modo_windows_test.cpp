#include "tarjetas/scripts_modo_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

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

std::vector<std::string> lineas(const std::string& script) {
  std::vector<std::string> l;
  std::istringstream entrada(script);
  for (std::string linea; std::getline(entrada, linea);) l.push_back(linea);
  return l;
}

size_t posicion(const std::vector<std::string>& l, const std::string& linea) {
  return static_cast<size_t>(std::ranges::find(l, linea) - l.begin());
}

// Length of the PowerShell single quote at `i` (' or U+2018 to U+201B), 0 for none.
size_t comilla_en(std::string_view t, size_t i) {
  if (i < t.size() && t[i] == '\'') return 1;
  if (i + 2 < t.size() && t.substr(i, 2) == "\xE2\x80" && t[i + 2] >= '\x98' && t[i + 2] <= '\x9B') return 3;
  return 0;
}

// What PowerShell reads from the single-quoted literal at the start of `t` (two quotes in a
// row stand for one), and what follows it; nothing when there is no closed literal.
std::optional<std::pair<std::string, std::string>> literal_ps(std::string_view t) {
  size_t i = comilla_en(t, 0);
  if (i == 0) return std::nullopt;
  std::string valor;
  while (i < t.size()) {
    if (size_t q = comilla_en(t, i)) {
      size_t otra = comilla_en(t, i + q);
      if (otra == 0) return std::pair{valor, std::string(t.substr(i + q))};
      valor += t.substr(i + q, otra);
      i += q + otra;
    } else {
      valor += t[i++];
    }
  }
  return std::nullopt;
}

// A top-level call that applies the choice, as PowerShell reads it.
struct Llamada {
  std::string funcion;  // Restaurar or Fijar
  std::string tarjeta;
  std::string resto;  // what follows the name: Fijar's metric (" 5", " 9000")
  bool operator==(const Llamada&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Llamada& l) {
  return o << l.funcion << "(" << l.tarjeta << ")" << l.resto;
}

// The calls that apply the choice, in the script's order, and their lines.
std::vector<Llamada> eleccion(const std::vector<std::string>& l, std::vector<std::string>& lineas_de) {
  std::vector<Llamada> e;
  for (const auto& linea : l)
    for (const std::string funcion : {"Restaurar", "Fijar"}) {
      if (!linea.starts_with(funcion + " ")) continue;
      auto literal = literal_ps(std::string_view(linea).substr(funcion.size() + 1));
      e.push_back({funcion, literal ? literal->first : "(sin literal)", literal ? literal->second : linea});
      lineas_de.push_back(linea);
    }
  return e;
}

// The lines of a function's definition, up to its closing brace.
std::string funcion(const std::vector<std::string>& l, const std::string& nombre) {
  std::string cuerpo;
  for (size_t i = 0; i < l.size(); ++i) {
    if (!l[i].starts_with("function " + nombre + "(")) continue;
    for (; i < l.size() && l[i] != "}"; ++i) cuerpo += l[i] + "\n";
    break;
  }
  return cuerpo;
}

// Each adapter name reaches the script only as a single-quoted literal that PowerShell reads
// back as the name, whatever quotes it holds; the calls come in this order: what is no longer
// chosen given back, then the main adapter, then the browser's, right after the definitions.
TEST(ScriptModoWindows, LaEleccionEnOrdenConCadaNombreEntreComillas) {
  struct Caso {
    std::string nombre;
    Modo modo;
    Config config;
    std::vector<Llamada> eleccion;
  };
  // clang-format off
  const Caso casos[] = {
      {"restaura solo lo que ya no está elegido", Modo::ajustar, {"C", "B", {"A", "B"}, "firefox"},
       {{"Restaurar", "A", ""}, {"Fijar", "B", " 5"}, {"Fijar", "C", " 9000"}}},
      {"sin principal solo se fija el navegador", Modo::ajustar, {"C", "", {}, ""}, {{"Fijar", "C", " 9000"}}},
      {"encender con comillas en el nombre", Modo::encender,
       {"Wi-Fi 'casa'", "Ethernet", {"Ethernet", "Vieja", "Wi-Fi 'casa'"}, ""},
       {{"Restaurar", "Vieja", ""}, {"Fijar", "Ethernet", " 5"}, {"Fijar", "Wi-Fi 'casa'", " 9000"}}},
      {"comillas tipográficas", Modo::ajustar, {"Red ‘x’", "Cable ‚y‛", {"Otra ’z’"}, ""},
       {{"Restaurar", "Otra ’z’", ""}, {"Fijar", "Cable ‚y‛", " 5"}, {"Fijar", "Red ‘x’", " 9000"}}},
      {"un nombre que intenta cerrar la cadena", Modo::encender, {"x'; Remove-Item C:\\ -Recurse; '", "y", {"z'"}, ""},
       {{"Restaurar", "z'", ""}, {"Fijar", "y", " 5"}, {"Fijar", "x'; Remove-Item C:\\ -Recurse; '", " 9000"}}},
  };
  // clang-format on
  for (const auto& c : casos) {
    const auto l = lineas(script_modo_windows(c.modo, c.config));
    ASSERT_FALSE(l.empty()) << c.nombre;
    EXPECT_EQ(l.front(), "$ErrorActionPreference = 'SilentlyContinue'") << c.nombre;
    std::vector<std::string> de_eleccion;
    EXPECT_EQ(eleccion(l, de_eleccion), c.eleccion) << c.nombre;
    // One block, right after the definitions.
    ASSERT_FALSE(de_eleccion.empty()) << c.nombre;
    const size_t primera = posicion(l, de_eleccion.front());
    ASSERT_GT(primera, 0u) << c.nombre;
    ASSERT_LE(primera + de_eleccion.size(), l.size()) << c.nombre;
    EXPECT_EQ(l[primera - 1], "}") << c.nombre;
    EXPECT_TRUE(std::equal(de_eleccion.begin(), de_eleccion.end(), l.begin() + static_cast<long>(primera)))
        << c.nombre;
  }
}

// Switching on comes after the metrics are set, and then re-applies the browser's metric
// for at most 60 rounds of 250 ms until every IP interface of the adapter (IPv4, and IPv6
// when bound) shows it; the script ends with that loop. Adjusting alone switches nothing on.
TEST(ScriptModoWindows, EncenderDespuesDeLaEleccionYHastaVerLaMetrica) {
  const Config config{"Wi-Fi 'casa'", "Ethernet", {"Vieja"}, ""};
  const std::string t = "'Wi-Fi ''casa'''";
  const auto l = lineas(script_modo_windows(Modo::encender, config));
  const size_t encender = posicion(l, "Enable-NetAdapter -Name " + t + " -Confirm:$false");
  ASSERT_LT(encender, l.size());
  EXPECT_GT(encender, posicion(l, "Fijar " + t + " 9000"));
  EXPECT_GT(encender, posicion(l, "Restaurar 'Vieja'"));
  const std::string bloque[] = {
      "$a = Get-NetAdapter -Name " + t,
      "$familias = 1 + [int][bool](Get-NetAdapterBinding -Name " + t + " -ComponentID ms_tcpip6).Enabled",
      "for ($i = 0; $i -lt 60; $i++) {",
      "  $x = @(Get-NetIPInterface -InterfaceIndex $a.ifIndex)",
      "  if ($x.Count -ge $familias -and -not ($x | Where-Object InterfaceMetric -ne 9000)) { break }",
      "  if ($x.Count) { Fijar " + t + " 9000 }",
      "  Start-Sleep -Milliseconds 250",
      "}",
  };
  size_t desde = encender;
  for (const auto& linea : bloque) {
    const auto en = std::find(l.begin() + static_cast<long>(desde), l.end(), linea);
    EXPECT_NE(en, l.end()) << "falta o fuera de orden: " << linea;
    desde = std::min(static_cast<size_t>(en - l.begin()), l.size() - 1);
  }
  EXPECT_EQ(desde, l.size() - 1) << "el bucle cierra el script";

  const std::string ajustar = script_modo_windows(Modo::ajustar, config);
  for (const char* ausente : {"Enable-NetAdapter", "Start-Sleep", "Get-NetAdapterBinding"})
    EXPECT_EQ(ajustar.find(ausente), std::string::npos) << ausente;
}

// Switching off is that one command: no metric, no registry, no other adapter.
TEST(ScriptModoWindows, ApagarSoloApagaLaTarjeta) {
  struct Caso {
    Config config;
    std::string literal;
  };
  const Caso casos[] = {
      {{"Wi-Fi 'casa'", "Ethernet", {"Z"}, ""}, "'Wi-Fi ''casa'''"},
      {{"Red ‘x’", "Ethernet", {"Red ‘x’", "Ethernet"}, ""}, "'Red ‘‘x’’'"},
  };
  for (const auto& c : casos) {
    const std::string script = script_modo_windows(Modo::apagar, c.config);
    const auto l = lineas(script);
    ASSERT_EQ(l.size(), 1u) << script;
    EXPECT_TRUE(l[0].starts_with("Disable-NetAdapter -Name " + c.literal + " ")) << script;
    EXPECT_TRUE(l[0].ends_with(" -Confirm:$false")) << script;
    for (const char* ausente : {"Fijar", "Restaurar", "Set-NetIPInterface", "ItemProperty", "HKLM",
                                "Enable-NetAdapter", "Ethernet", "'Z'", "$ErrorActionPreference"})
      EXPECT_EQ(script.find(ausente), std::string::npos) << ausente;
  }
}

// Fijar writes the metric to both registry keys and to the live interface; Restaurar gives the
// automatic metric back. Both pass over an adapter the system does not know.
TEST(ScriptModoWindows, FijarYRestaurarEnAmbasClavesYEnLaInterfaz) {
  const auto l = lineas(script_modo_windows(Modo::ajustar, {"C", "B", {"A"}, ""}));
  struct Pieza {
    const char* funcion;
    const char* trozo;
  };
  const Pieza piezas[] = {
      {"Claves", "'Tcpip', 'Tcpip6' | ForEach-Object"},
      {"Claves", R"(\Parameters\Interfaces\$($a.InterfaceGuid))"},
      {"Fijar", "$a = Get-NetAdapter -Name $n; if (-not $a) { return }"},
      {"Fijar", "foreach ($r in Claves $a)"},
      {"Fijar", "New-ItemProperty -Path $r -Name InterfaceMetric -Value $m -PropertyType DWord -Force"},
      {"Fijar", "Set-NetIPInterface -InterfaceIndex $a.ifIndex -AutomaticMetric Disabled -InterfaceMetric $m"},
      {"Restaurar", "$a = Get-NetAdapter -Name $n; if (-not $a) { return }"},
      {"Restaurar", "foreach ($r in Claves $a) { Remove-ItemProperty -Path $r -Name InterfaceMetric }"},
      {"Restaurar", "Set-NetIPInterface -InterfaceIndex $a.ifIndex -AutomaticMetric Enabled"},
  };
  for (const auto& p : piezas)
    EXPECT_NE(funcion(l, p.funcion).find(p.trozo), std::string::npos) << p.funcion << ": " << p.trozo;
  // Each function is defined once, before the first call.
  const size_t primera_llamada = posicion(l, "Restaurar 'A'");
  for (const char* f : {"function Claves(", "function Fijar(", "function Restaurar("}) {
    const auto es = [&](const std::string& x) { return x.starts_with(f); };
    EXPECT_EQ(std::ranges::count_if(l, es), 1) << f;
    EXPECT_LT(static_cast<size_t>(std::ranges::find_if(l, es) - l.begin()), primera_llamada) << f;
  }
}

// The elevated worker on the Windows system: whether it runs the mode's script for the saved
// choice (encoded, as the one argument after the fixed ones) and what it leaves in `ajustadas`.
TEST(ModoElevadoWindows, GuionYAjustadas) {
  struct Caso {
    std::string nombre;
    Modo modo;
    Config antes;
    bool arranca;  // whether PowerShell starts at all
    bool corre;    // whether a script is handed to PowerShell
    std::vector<std::string> ajustadas_despues;
  };
  // clang-format off
  const Caso casos[] = {
      {"restaura solo lo que ya no está elegido", Modo::ajustar, {"C", "B", {"A", "B"}, "firefox"}, true, true,
       {"B", "C"}},
      {"sin principal solo se fija el navegador", Modo::ajustar, {"C", "", {}, ""}, true, true, {"C"}},
      {"encender con comillas en el nombre", Modo::encender,
       {"Wi-Fi 'casa'", "Ethernet", {"Ethernet", "Vieja", "Wi-Fi 'casa'"}, ""}, true, true,
       {"Ethernet", "Wi-Fi 'casa'"}},
      {"comillas tipográficas", Modo::ajustar, {"Red ‘x’", "", {}, ""}, true, true, {"Red ‘x’"}},
      {"apagar no toca métricas ni ajustadas", Modo::apagar, {"Wi-Fi 'casa'", "Ethernet", {"Z"}, ""}, true, true,
       {"Z"}},
      {"sin tarjeta no se hace nada", Modo::encender, {"", "Ethernet", {"Z"}, ""}, true, false, {"Z"}},
      {"PowerShell que no arranca: no anota", Modo::encender, {"C", "B", {}, ""}, false, true, {}},
  };
  // clang-format on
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

    if (!c.corre) {
      EXPECT_TRUE(ejecutor.llamadas.empty()) << c.nombre;
    } else {
      ASSERT_EQ(ejecutor.llamadas.size(), 1u) << c.nombre;
      const auto& ll = ejecutor.llamadas[0];
      EXPECT_EQ(ll.programa, "powershell.exe");
      ASSERT_EQ(ll.argumentos.size(), 6u);
      EXPECT_EQ(std::vector(ll.argumentos.begin(), ll.argumentos.end() - 1),
                (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                          "Bypass", "-EncodedCommand"}));
      EXPECT_EQ(prueba::decodificar_ps(ll.argumentos[5]), script_modo_windows(c.modo, c.antes)) << c.nombre;
    }
    Config despues = c.antes;
    despues.ajustadas = c.ajustadas_despues;
    EXPECT_EQ(cargar_config(carpeta), despues) << c.nombre;
  }
}

}  // namespace
}  // namespace duvanta
