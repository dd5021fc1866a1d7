#include "tarjetas/tareas_windows.hpp"

#include <algorithm>
#include <chrono>

#include "lib/utf8.hpp"
#include "tarjetas/powershell.hpp"
#include "tarjetas/sistema_windows.hpp"

namespace duvanta {
namespace {

char16_t minuscula(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x130) return c;  // dotted capital I has no one-letter lower case
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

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
      i += it->first.size() - 1;
    }
  }
  return s;
}

std::string texto_ruta(const std::filesystem::path& ruta) {
  const auto u8 = ruta.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

std::string nombre_tarea(Modo modo) {
  return std::string(CARPETA_TAREAS) + std::string(nombre_modo(modo));
}

std::string minusculas(std::string_view texto) {
  std::u16string u = utf8_a_utf16(texto);
  for (auto& c : u) c = minuscula(c);
  return utf16_a_utf8(u);
}

std::string script_registro_windows(std::string_view ejecutable, std::string_view usuario) {
  // clang-format off
  return "foreach ($a in 'encender','apagar','ajustar') {\n"
         "  $act = New-ScheduledTaskAction -Execute '" + doblar_comillas_ps(ejecutable) + "' -Argument \"--$a\"\n"
         "  $p = New-ScheduledTaskPrincipal -UserId '" + doblar_comillas_ps(usuario) + "' -LogonType Interactive -RunLevel Highest\n"
         "  $s = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -ExecutionTimeLimit (New-TimeSpan -Minutes 2)\n"
         "  Register-ScheduledTask -TaskPath '" + std::string(CARPETA_TAREAS) + "' -TaskName $a -Action $act -Principal $p -Settings $s -Force | Out-Null }";
  // clang-format on
}

std::string comando_elevar(std::string_view script_codificado) {
  // Base64 has no quotes or spaces, so it sits safely inside the single-quoted list.
  return "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList "
         "'-NoProfile -ExecutionPolicy Bypass -EncodedCommand " +
         std::string(script_codificado) + "'";
}

Resultado<void> SistemaWindows::preparar() {
  auto ejecutable = ruta_ejecutable_();
  if (!ejecutable) return fallo(ejecutable.error());
  auto variable = [&](const char* nombre) { return entorno_(nombre).value_or(""); };
  const std::string usuario = variable("USERDOMAIN") + "\\" + variable("USERNAME");
  const std::string script = script_registro_windows(texto_ruta(*ejecutable), usuario);
  (void)ejecutar_powershell(ejecutor_, comando_elevar(codificar_ps(script)), false);
  if (tareas_listas()) return {};
  return fallo(std::string(TEXTO_SIN_PERMISO));
}

bool SistemaWindows::tareas_listas() {
  auto ejecutable = ruta_ejecutable_();
  if (!ejecutable) return false;
  const std::string buscada = minusculas(texto_ruta(*ejecutable));
  if (buscada.empty()) return false;
  for (Modo modo : MODOS) {
    auto r =
        ejecutor_.ejecutar_oculto("schtasks.exe", {"/query", "/tn", nombre_tarea(modo), "/xml"});
    if (!r || r->codigo_salida != 0) return false;
    const std::string definicion = minusculas(r->salida);
    if (definicion.find(buscada) == std::string::npos &&
        quitar_entidades(definicion).find(buscada) == std::string::npos)
      return false;
  }
  return true;
}

void SistemaWindows::tarea_elevada(Modo modo) {
  (void)ejecutor_.ejecutar_oculto("schtasks.exe", {"/run", "/tn", nombre_tarea(modo)});
}

void SistemaWindows::tarea_elevada_y_esperar(Modo modo) {
  using namespace std::chrono_literals;
  tarea_elevada(modo);
  bool vista = false;
  // Poll 4 is 2.5 s after the start: a task not running by then has finished, or never ran.
  for (int sondeo = 0; sondeo < 40; ++sondeo) {
    reloj_.dormir(500ms);
    auto r = ejecutor_.ejecutar_oculto("schtasks.exe",
                                       {"/query", "/tn", nombre_tarea(modo), "/fo", "csv", "/nh"});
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

}  // namespace duvanta
