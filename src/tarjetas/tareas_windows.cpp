/*
 * Registers the scheduled tasks that run the switch modes elevated on Windows, starts them and
 * carries their answers back. preparar_windows registers them through one elevated PowerShell,
 * then relies on tareas_listas_windows to confirm that they name this program.
 * tarea_elevada_y_esperar_windows starts a task, waits for it and reads a reply file, which
 * servir_trabajador_windows writes after doing the mode's work. The two sides meet in one folder
 * and must agree on the name nombre_respuesta gives.
 */
#include "tarjetas/tareas_windows.hpp"

#include <algorithm>
#include <chrono>

#include "lib/texto.hpp"
#include "lib/powershell.hpp"
#include "lib/config.hpp"
#include "tarjetas/modo_elevado.hpp"
#include "tarjetas/scripts_modo_windows.hpp"

namespace duvanta {
namespace {

// The task definition is XML: "&" and "'" in the path may come as entities.
std::string quitar_entidades(std::string_view xml) {
  static constexpr std::pair<std::string_view, char> ENTIDADES[] = {
      {"&amp;", '&'},  {"&apos;", '\''}, {"&#39;", '\''},
      {"&quot;", '"'}, {"&lt;", '<'},    {"&gt;", '>'}};
  std::string s;
  for (size_t i = 0; i < xml.size(); ++i) {
    auto it = std::ranges::find_if(ENTIDADES,
                                   [&](auto& e) { return xml.substr(i).starts_with(e.first); });
    if (it == std::end(ENTIDADES)) {
      s += xml[i];
    } else {
      s += it->second;
      // The loop's own increment takes the last step. Decoded text is not scanned again, so
      // "&amp;lt;" becomes "&lt;" and not "<".
      i += it->first.size() - 1;
    }
  }
  return s;
}

// Waits, bounded, until the task is no longer running.
void esperar_tarea(Ejecutor& ejecutor, Reloj& reloj, Modo modo) {
  using namespace std::chrono_literals;
  // Once the task has been seen running, the first poll that does not show it ends the wait. The
  // 40 polls sleep 20 s in total, plus the time the queries take.
  bool vista = false;
  // Poll 4 is 2.5 s after the start: a task not running by then has finished, or never ran.
  for (int sondeo = 0; sondeo < 40; ++sondeo) {
    reloj.dormir(500ms);
    auto r = ejecutor.ejecutar_oculto("schtasks.exe",
                                       {"/query", "/tn", nombre_tarea(modo), "/fo", "csv", "/nh"});
    // A query that could not run gives empty text and so counts as not running. The Spanish search
    // word stops before the accented letter, so that letter's encoding does not matter.
    const std::string salida = r ? minusculas(r->salida) : std::string();
    // Only the Spanish ("En ejecución") and English status words are known.
    if (salida.find("ejecuci") != std::string::npos ||
        salida.find("running") != std::string::npos) {
      vista = true;
      continue;
    }
    if (vista || sondeo >= 4) return;
  }
}

std::string recortar(std::string_view texto) {
  const auto inicio = texto.find_first_not_of(" \t\r\n");
  if (inicio == std::string_view::npos) return {};
  return std::string(texto.substr(inicio, texto.find_last_not_of(" \t\r\n") + 1 - inicio));
}

// The task's steps on Windows: the mode's script.
class TrabajadorWindows : public Trabajador {
 public:
  explicit TrabajadorWindows(Ejecutor& ejecutor) : ejecutor_(ejecutor) {}
  Resultado<void> cambiar(Modo modo, const Config& config) override {
    return ejecutar_cambio_windows(ejecutor_, modo, config);
  }

 private:
  // Borrowed, so the executor must outlive the worker.
  Ejecutor& ejecutor_;
};

}  // namespace

std::string nombre_tarea(Modo modo) {
  return std::string(CARPETA_TAREAS) + std::string(nombre_modo(modo));
}

// The three names in the loop must equal those of nombre_modo, since nombre_tarea builds from them
// the paths used to query and start the tasks. -Force replaces a task already registered, so
// running this again updates the program's path. Both arguments go inside single-quoted literals,
// hence the doubled quotes.
std::string script_registro_windows(std::string_view ejecutable, std::string_view usuario) {
  // clang-format off
  return "foreach ($a in 'encender','apagar','ajustar') {\n"
         "  $act = New-ScheduledTaskAction -Execute '" + doblar_comillas_ps(ejecutable) + "' -Argument \"--$a\"\n"
         "  $p = New-ScheduledTaskPrincipal -UserId '" + doblar_comillas_ps(usuario) + "' -LogonType Interactive -RunLevel Highest\n"
         "  $s = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -ExecutionTimeLimit (New-TimeSpan -Minutes 2)\n"
         "  Register-ScheduledTask -TaskPath '" + std::string(CARPETA_TAREAS) + "' -TaskName $a -Action $act -Principal $p -Settings $s -Force | Out-Null }";
  // clang-format on
}

// -Wait holds the outer PowerShell until the elevated one ends, so preparar_windows checks the
// tasks only after the registration has had its chance.
std::string comando_elevar(std::string_view script_codificado) {
  // Base64 has no quotes or spaces, so it sits safely inside the single-quoted list.
  return "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList "
         "'-NoProfile -ExecutionPolicy Bypass -EncodedCommand " +
         std::string(script_codificado) + "'";
}

Resultado<void> preparar_windows(Ejecutor& ejecutor, const LeerEntorno& entorno,
                                 const Resultado<std::filesystem::path>& ejecutable) {
  if (!ejecutable) return fallo(ejecutable.error());
  auto variable = [&](const char* nombre) { return entorno(nombre).value_or(""); };
  const std::string usuario = variable("USERDOMAIN") + "\\" + variable("USERNAME");
  const std::string script = script_registro_windows(texto_ruta(*ejecutable), usuario);
  (void)ejecutar_powershell(ejecutor, comando_elevar(codificar_ps(script)), false);
  // The outcome of the PowerShell run is ignored and the registered tasks decide. A declined
  // prompt and a failed registration therefore both end in TEXTO_SIN_PERMISO, while tasks that
  // were already right count as success.
  if (tareas_listas_windows(ejecutor, ejecutable)) return {};
  return fallo(std::string(TEXTO_SIN_PERMISO));
}

bool tareas_listas_windows(Ejecutor& ejecutor, const Resultado<std::filesystem::path>& ejecutable) {
  if (!ejecutable) return false;
  const std::string buscada = minusculas(texto_ruta(*ejecutable));
  // An empty path would be found in any definition and make every task look ready.
  if (buscada.empty()) return false;
  for (Modo modo : MODOS) {
    auto r =
        ejecutor.ejecutar_oculto("schtasks.exe", {"/query", "/tn", nombre_tarea(modo), "/xml"});
    if (!r || r->codigo_salida != 0) return false;
    const std::string definicion = minusculas(r->salida);
    // Both sides are in lower case, as Windows paths ignore case. The raw text is tried first,
    // then the decoded one: "c:\a&b\x.exe" may be stored as "c:\a&amp;b\x.exe".
    if (definicion.find(buscada) == std::string::npos &&
        quitar_entidades(definicion).find(buscada) == std::string::npos)
      return false;
  }
  return true;
}

void tarea_elevada_windows(Ejecutor& ejecutor, Modo modo) {
  (void)ejecutor.ejecutar_oculto("schtasks.exe", {"/run", "/tn", nombre_tarea(modo)});
}

std::string nombre_respuesta(Modo modo) { return "respuesta-" + std::string(nombre_modo(modo)) + ".json"; }

Resultado<RespuestaTrabajador> tarea_elevada_y_esperar_windows(Ejecutor& ejecutor, Reloj& reloj, Modo modo,
                                                     const std::filesystem::path& carpeta) {
  std::error_code ec;
  // Must come before the start, or a reply left by an earlier run could be taken for this one's.
  std::filesystem::remove(carpeta / nombre_respuesta(modo), ec);
  auto corrida = ejecutor.ejecutar_oculto("schtasks.exe", {"/run", "/tn", nombre_tarea(modo)});
  if (!corrida) return fallo(corrida.error());
  if (corrida->codigo_salida != 0) {
    // The message comes from the error output, or from the normal output when that is empty; if
    // only blanks remain, a fixed sentence names the task.
    const auto linea = recortar(corrida->errores.empty() ? corrida->salida : corrida->errores);
    return fallo(linea.empty() ? "No se pudo iniciar la tarea " + nombre_tarea(modo) + "." : linea);
  }
  esperar_tarea(ejecutor, reloj, modo);
  auto abierta = CarpetaAbierta::abrir(carpeta);
  if (!abierta) return fallo(abierta.error());
  if (!*abierta) return fallo(std::string(TEXTO_SIN_RESPUESTA));
  auto texto = (*abierta)->leer(nombre_respuesta(modo));
  // The wait can end without the task having finished, so a missing reply gets its own text, apart
  // from a missing folder or a reply that cannot be decoded.
  if (!texto || !*texto) return fallo(std::string(TEXTO_SIN_TERMINAR));
  auto respuesta = decodificar_respuesta_trabajador(**texto);
  if (!respuesta) return fallo(std::string(TEXTO_SIN_RESPUESTA));
  return *respuesta;
}

int servir_trabajador_windows(Ejecutor& ejecutor, Modo modo, const std::filesystem::path& carpeta) {
  TrabajadorWindows trabajador(ejecutor);
  Resultado<RespuestaTrabajador> respuesta;
  auto leida = leer_config_trabajador(carpeta, {});
  if (!leida) respuesta = fallo(leida.error());
  if (leida) respuesta = ejecutar_modo(trabajador, {modo, *leida});
  // A successful answer implies that the configuration was read, so *leida is valid here. If the
  // adjusted adapters cannot be noted down, the answer becomes a failure even though the switch
  // has already been made.
  if (respuesta && !respuesta->ajustadas.empty())
    if (auto anotado = anotar_ajustadas(carpeta, {}, *leida, respuesta->ajustadas); !anotado)
      respuesta = fallo(anotado.error());
  // Failures are written too, so the waiting side can show the real error instead of
  // TEXTO_SIN_TERMINAR. If the folder cannot be opened or locked, no reply is written and the exit
  // code still tells success from failure.
  auto abierta = CarpetaAbierta::abrir(carpeta, {.crear = true});
  if (abierta && *abierta)
    if (auto cerrojo = (**abierta).bloquear())
      (void)(**abierta).reemplazar(*cerrojo, nombre_respuesta(modo), codificar_respuesta_trabajador(respuesta));
  return respuesta ? 0 : 1;
}

}  // namespace duvanta
