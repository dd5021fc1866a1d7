/*
 * Checks how SistemaWindows registers, queries and starts its elevated scheduled tasks, with no
 * real process run. Every command goes to a recording executor, which answers from a queue or from
 * a callback, and a fake clock records the waits. Each test builds a Windows fixture, sets the
 * answers first, calls one operation and then compares the recorded command lines, the waits and
 * the result. Registration succeeds on what schtasks reports afterwards, and a waiting start
 * combines polls of the task's state with an answer file that the task leaves.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <functional>
#include <map>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "tarjetas/comando_codificado.hpp"
#include "plataforma/sistema_windows.hpp"
#include "tarjetas/tareas_windows.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Respuesta = prueba::EjecutorGrabador::Respuesta;

// Holds the system under test with the fakes it uses. Members initialize in declaration order, so
// `sistema` must stay last: it is built from the executor and the clock above it. Its two lambdas
// capture `this`, so a copied or moved fixture would still read the path and variables of the old
// object; build it in place, as the tests do.
struct Windows {
  explicit Windows(Resultado<std::filesystem::path> exe = "C:\\Program Files\\Duvanta\\duvanta.exe",
                   std::map<std::string, std::string> variables = {})
      : exe(std::move(exe)), variables(std::move(variables)) {}

  Resultado<std::filesystem::path> exe;
  std::map<std::string, std::string> variables;
  prueba::EjecutorGrabador ejecutor;
  prueba::RelojFalso reloj;
  SistemaWindows sistema{ejecutor, reloj,
                         [this](const char* n) -> std::optional<std::string> {
                           // A name missing from the map reads as an unset variable, while one
                           // mapped to "" would count as set and empty.
                           auto it = variables.find(n);
                           return it == variables.end() ? std::nullopt : std::optional(it->second);
                         },
                         [this] { return exe; }};
};

// A process that did start and ended with `codigo`. One that could not start at all is given as
// fallo(...) instead, and the tests cover both.
Respuesta salida(std::string texto, uint32_t codigo = 0) {
  return SalidaProceso{codigo, std::move(texto), ""};
}

// `comando` goes in verbatim, so a caller who wants entities must write them, such as `&amp;` for
// `&`. The header says UTF-16 although the tests fill in UTF-8 bytes.
std::string xml_tarea(std::string_view comando) {
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task><Actions Context=\"Author\"><Exec>"
         "<Command>" +
         std::string(comando) +
         "</Command><Arguments>--x</Arguments></Exec>"
         "</Actions></Task>\r\n";
}

TEST(TareasWindows, PrepararRegistraConUnSoloPermiso) {
  Windows w("C:\\Users\\Jos\xC3\xA9\\Duvanta's\\duvanta.exe",
            {{"USERDOMAIN", "CASA"}, {"USERNAME", "O'Neil"}});
  // schtasks reports the program in capitals, with É (C3 89) where the fixture has é (C3 A9), so
  // preparar succeeds only if the path comparison ignores case beyond ASCII too.
  w.ejecutor.responder = [](const prueba::Llamada& ll) -> Respuesta {
    if (ll.programa == "schtasks.exe")
      return salida(xml_tarea("C:\\USERS\\JOS\xC3\x89\\DUVANTA'S\\DUVANTA.EXE"));
    return salida("");
  };

  ASSERT_TRUE(w.sistema.preparar().has_value());

  // One elevated PowerShell call, hence one consent prompt, then one query for each of the three
  // tasks.
  ASSERT_EQ(w.ejecutor.llamadas.size(), 4u);
  const auto& elevar = w.ejecutor.llamadas[0];
  EXPECT_EQ(elevar.programa, "powershell.exe");
  ASSERT_EQ(elevar.argumentos.size(), 4u);
  EXPECT_EQ(Args(elevar.argumentos.begin(), elevar.argumentos.begin() + 3),
            (Args{"-NoProfile", "-NonInteractive", "-Command"}));
  const std::string& linea = elevar.argumentos[3];
  const std::string inicio =
      "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList "
      "'-NoProfile -ExecutionPolicy Bypass -EncodedCommand ";
  ASSERT_TRUE(linea.starts_with(inicio)) << linea;
  ASSERT_TRUE(linea.ends_with("'")) << linea;
  EXPECT_EQ(linea.find('\n'), std::string::npos);
  // Drops the fixed start and the closing quote, leaving the base64 text. Encoding lets the script
  // keep its own quotes and line breaks inside a single-quoted argument on one line. Within the
  // script, quotes in the path and the user name are doubled: O'Neil becomes O''Neil.
  EXPECT_EQ(prueba::decodificar_ps(linea.substr(inicio.size(), linea.size() - inicio.size() - 1)),
            "foreach ($a in 'encender','apagar','ajustar') {\n"
            "  $act = New-ScheduledTaskAction -Execute "
            "'C:\\Users\\Jos\xC3\xA9\\Duvanta''s\\duvanta.exe' -Argument \"--$a\"\n"
            "  $p = New-ScheduledTaskPrincipal -UserId 'CASA\\O''Neil' -LogonType Interactive "
            "-RunLevel Highest\n"
            "  $s = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries "
            "-DontStopIfGoingOnBatteries -ExecutionTimeLimit (New-TimeSpan -Minutes 2)\n"
            "  Register-ScheduledTask -TaskPath '\\Duvanta\\' -TaskName $a -Action $act -Principal "
            "$p -Settings $s -Force | Out-Null }");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(w.ejecutor.llamadas[i].programa, "schtasks.exe");
    EXPECT_EQ(w.ejecutor.llamadas[i].argumentos[0], "/query");
  }
}

TEST(TareasWindows, PrepararSinPermisoOSinRuta) {
  {
    Windows w;  // USERDOMAIN and USERNAME unset: the user text is a lone backslash
    // The launch itself succeeds with code 0, yet the first query finds no task. The missing task
    // is what makes preparar report that permission was not given.
    w.ejecutor.responder_salida("");
    w.ejecutor.responder_salida("ERROR: El sistema no puede encontrar el archivo especificado.", 1);
    auto r = w.sistema.preparar();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "No se dio el permiso de administrador: sin él la app no puede encender ni apagar la "
              "tarjeta.");
    // The launch and one query: the first missing task settles the outcome, so the other two are
    // not asked for.
    EXPECT_EQ(w.ejecutor.llamadas.size(), 2u);
    const std::string& linea = w.ejecutor.llamadas[0].argumentos[3];
    // The encoded script is the last word of the line, still followed by the closing quote that
    // the next statement cuts off.
    const auto b64 = linea.substr(linea.rfind(' ') + 1);
    EXPECT_NE(prueba::decodificar_ps(b64.substr(0, b64.size() - 1)).find("-UserId '\\' "),
              std::string::npos);
  }
  {
    // When the program's own path is unknown, its error comes back unchanged and nothing is
    // launched.
    Windows w(fallo("Acceso denegado."));
    auto r = w.sistema.preparar();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Acceso denegado.");
    EXPECT_TRUE(w.ejecutor.llamadas.empty());  // no consent prompt
  }
}

TEST(TareasWindows, TareasListas) {
  const std::string exe = "C:\\Program Files\\Duvanta\\duvanta.exe";
  const auto bien = salida(xml_tarea("c:\\program files\\DUVANTA\\Duvanta.exe"));
  struct Caso {
    std::string nombre;
    std::string exe;
    std::vector<Respuesta> respuestas;
    bool listas;
    // Queries made before the answer is known. They stop at the first task that fails: with
    // `apagar` missing, the second query ends it and `ajustar` is not asked for.
    size_t consultas;
  };
  // A task counts only if schtasks ends with code 0 and its XML names this same executable,
  // compared without case and with entities decoded. Empty output with code 0 is therefore a
  // failure.
  const std::vector<Caso> casos = {
      {"las tres apuntan aquí, sin importar mayúsculas", exe, {bien, bien, bien}, true, 3},
      {"falta apagar", exe, {bien, salida("ERROR: no existe.", 1)}, false, 2},
      {"ajustar ejecuta otra copia",
       exe,
       {bien, bien, salida(xml_tarea("D:\\Viejo\\duvanta.exe"))},
       false,
       3},
      {"schtasks no arranca", exe, {fallo("no se encontró schtasks.exe")}, false, 1},
      {"salida vacía con código 0", exe, {salida("")}, false, 1},
      {"letras acentuadas en otra caja", "C:\\Users\\\xC3\x81NGEL\\duvanta.exe",
       std::vector<Respuesta>(3, salida(xml_tarea("c:\\users\\\xC3\xA1ngel\\duvanta.exe"))), true,
       3},
      {"& y ' como entidades del XML", "C:\\R&D\\O'Neil\\duvanta.exe",
       std::vector<Respuesta>(3, salida(xml_tarea("C:\\R&amp;D\\O&apos;Neil\\duvanta.exe"))), true,
       3},
      {"solo & como entidad", "C:\\R&D\\O'Neil\\duvanta.exe",
       std::vector<Respuesta>(3, salida(xml_tarea("C:\\R&amp;D\\O'Neil\\duvanta.exe"))), true, 3},
  };
  for (const auto& c : casos) {
    Windows w(std::filesystem::path(c.exe));
    w.ejecutor.respuestas.assign(c.respuestas.begin(), c.respuestas.end());
    EXPECT_EQ(w.sistema.tareas_listas(), c.listas) << c.nombre;
    ASSERT_EQ(w.ejecutor.llamadas.size(), c.consultas) << c.nombre;
    const char* nombres[] = {"\\Duvanta\\encender", "\\Duvanta\\apagar", "\\Duvanta\\ajustar"};
    for (size_t i = 0; i < c.consultas; ++i) {
      EXPECT_EQ(w.ejecutor.llamadas[i].programa, "schtasks.exe");
      EXPECT_EQ(w.ejecutor.llamadas[i].argumentos, (Args{"/query", "/tn", nombres[i], "/xml"}));
    }
  }
  // With no path of its own to compare against, the tasks cannot count as ready.
  Windows sin_ruta(fallo("sin ruta"));
  EXPECT_FALSE(sin_ruta.sistema.tareas_listas());
}

TEST(TareasWindows, TareaElevadaNoEspera) {
  Windows w;
  w.sistema.tarea_elevada(Modo::apagar);
  ASSERT_EQ(w.ejecutor.llamadas.size(), 1u);
  EXPECT_EQ(w.ejecutor.llamadas[0].programa, "schtasks.exe");
  EXPECT_EQ(w.ejecutor.llamadas[0].argumentos, (Args{"/run", "/tn", "\\Duvanta\\apagar"}));
  // Only the start is requested; no sleep and no state query follow it.
  EXPECT_TRUE(w.reloj.dormidas.empty());
}

TEST(TareasWindows, EsperaDeLaTarea) {
  const std::string listo = "\"\\Duvanta\\encender\",\"N/A\",\"Listo\"\r\n";
  const std::string corriendo = "\"\\Duvanta\\encender\",\"N/A\",\"Running\"\r\n";
  const std::string en_ejecucion = "\"\\Duvanta\\encender\",\"N/D\",\"En ejecuci\xC3\xB3n\"\r\n";
  const std::string aleman = "\"\\Duvanta\\encender\",\"N/V\",\"Wird ausgef\xC3\xBChrt\"\r\n";
  struct Caso {
    std::string nombre;
    // Receives the zero-based number of the query, so `s < 2` means the first two polls see the
    // task running.
    std::function<Respuesta(int sondeo)> estado;
    int sondeos;  // queries until it returns
  };
  // Once seen running, the task is done at the first poll that no longer shows it: running at
  // polls 0 and 1, ready at 2, gives 3. If it is not seen running, the wait ends at the fifth
  // poll, 2.5 s in, which leaves time for a late start. An unrecognized language or a failed query
  // counts as not seen. The cap is 40 polls, or 20 s.
  const std::vector<Caso> casos = {
      {"termina antes de 500 ms: quinto sondeo", [&](int) { return salida(listo); }, 5},
      {"vista corriendo: un sondeo después de parar",
       [&](int s) { return salida(s < 2 ? en_ejecucion : listo); }, 3},
      {"corre 7 sondeos en inglés", [&](int s) { return salida(s < 7 ? corriendo : listo); }, 8},
      {"arranca tarde y se la ve",
       [&](int s) { return salida(s >= 1 && s < 3 ? corriendo : listo); }, 4},
      {"otro idioma: quinto sondeo", [&](int) { return salida(aleman); }, 5},
      {"schtasks no arranca", [&](int) -> Respuesta { return fallo("no"); }, 5},
      {"nunca termina: 40 sondeos", [&](int) { return salida(corriendo); }, 40},
  };
  for (const auto& c : casos) {
    Windows w;
    int sondeo = 0;
    w.ejecutor.responder = [&](const prueba::Llamada& ll) -> Respuesta {
      if (ll.argumentos[0] == "/run") return salida("CORRECTO: se intentó ejecutar");
      return c.estado(sondeo++);
    };
    w.sistema.tarea_elevada_y_esperar(Modo::encender);

    // The extra call is the /run that precedes the polls.
    ASSERT_EQ(w.ejecutor.llamadas.size(), static_cast<size_t>(c.sondeos) + 1) << c.nombre;
    EXPECT_EQ(w.ejecutor.llamadas[0].argumentos, (Args{"/run", "/tn", "\\Duvanta\\encender"}));
    EXPECT_EQ(w.ejecutor.llamadas[1].argumentos,
              (Args{"/query", "/tn", "\\Duvanta\\encender", "/fo", "csv", "/nh"}));
    // One 500 ms sleep for each query, the last included.
    EXPECT_EQ(w.reloj.dormidas, std::vector<std::chrono::milliseconds>(c.sondeos, 500ms))
        << c.nombre;
  }
}

// The program reads the task's answer file once the task no longer runs: its outcome, not
// the start's.
TEST(TareasWindows, LaRespuestaDeLaTarea) {
  prueba::CarpetaTemporal tmp;
  const auto carpeta = tmp.ruta / "Duvanta";
  struct Caso {
    std::string nombre;
    // Outcome of the /run command alone, which can succeed while the task itself fails.
    Resultado<SalidaProceso> inicio;
    std::optional<std::string> respuesta;  // what the task leaves; nullopt: nothing
    Resultado<void> resultado;
  };
  // A started task is judged by its file: an `error` text becomes the failure, while a missing
  // file and cut-off JSON each have their own message. If /run exits with 1, its stderr is the
  // error, without the trailing line break.
  const Caso casos[] = {
      {"hecha", SalidaProceso{0, "CORRECTO", ""}, "{\"ajustadas\":[\"B\",\"C\"]}", {}},
      {"rechazada", SalidaProceso{0, "CORRECTO", ""}, "{\"error\":\"Acceso denegado.\"}", fallo("Acceso denegado.")},
      {"sin respuesta", SalidaProceso{0, "CORRECTO", ""}, std::nullopt, fallo(std::string(TEXTO_SIN_TERMINAR))},
      {"respuesta rota", SalidaProceso{0, "CORRECTO", ""}, "{\"ajustadas\":", fallo(std::string(TEXTO_SIN_RESPUESTA))},
      {"no arranca", SalidaProceso{1, "", "ERROR: El sistema no puede encontrar el archivo especificado.\r\n"},
       std::nullopt, fallo("ERROR: El sistema no puede encontrar el archivo especificado.")},
  };
  for (const auto& c : casos) {
    Windows w("C:\\d.exe", {{"APPDATA", tmp.ruta.string()}});
    // An answer of an earlier run is never taken for this one's.
    std::filesystem::create_directories(carpeta);
    // This stale answer is valid, so in the case where the task leaves nothing it would pass for
    // success unless it is discarded before the new run's answer is read.
    std::ofstream(carpeta / nombre_respuesta(Modo::ajustar)) << "{\"ajustadas\":[]}";
    w.ejecutor.responder = [&](const prueba::Llamada& ll) -> Resultado<SalidaProceso> {
      if (ll.argumentos[0] != "/run") return SalidaProceso{0, "\"\\Duvanta\\ajustar\",\"N/A\",\"Listo\"\r\n", ""};
      // Written while /run is being handled, so it lands after any clearing done before the start.
      // The temporary stream closes at the end of the statement, which puts the text on disk
      // before the first poll.
      if (c.respuesta) std::ofstream(carpeta / nombre_respuesta(Modo::ajustar)) << *c.respuesta;
      return c.inicio;
    };
    EXPECT_EQ(w.sistema.tarea_elevada_y_esperar(Modo::ajustar), c.resultado) << c.nombre;
  }
}

}  // namespace
}  // namespace duvanta
