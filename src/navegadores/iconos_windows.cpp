/*
 * Gets the browsers' icons on Windows with a single PowerShell run: one function builds the
 * script, another parses what it prints, and the last joins them. If the run fails, the map is
 * empty; if one icon fails, only that browser is missing.
 */
#include "navegadores/iconos_windows.hpp"
#include "lib/powershell.hpp"

namespace duvanta {

std::string script_iconos_windows(const std::vector<Navegador>& navegadores) {
  std::string script = std::string(SALIDA_UTF8) + "\nAdd-Type -AssemblyName System.Drawing\n";
  for (const auto& navegador : navegadores) {
    const auto ruta = navegador.ruta.u8string();
    script += "try { $b = [System.Drawing.Icon]::ExtractAssociatedIcon('";
    // The path sits inside a single-quoted PowerShell string, where a quote in a folder name must
    // be doubled or it would end the string.
    script += doblar_comillas_ps(std::string_view(reinterpret_cast<const char*>(ruta.data()), ruta.size()));
    script += "').ToBitmap(); $m = New-Object IO.MemoryStream; $b.Save($m, "
              "[System.Drawing.Imaging.ImageFormat]::Png); '";
    script += navegador.id;
    // Each browser has its own try, so one that fails prints no line and the script goes on to the
    // next.
    script += "|' + [Convert]::ToBase64String($m.ToArray()) } catch {}\n";
  }
  return script;
}

MapaIconos leer_iconos_windows(std::string_view salida) {
  constexpr std::string_view ESPACIOS = " \t\r\n\v\f";
  MapaIconos iconos;
  while (!salida.empty()) {
    const auto fin = salida.find('\n');
    std::string_view linea = salida.substr(0, fin);
    salida = fin == std::string_view::npos ? std::string_view{} : salida.substr(fin + 1);
    const auto inicio = linea.find_first_not_of(ESPACIOS);
    if (inicio == std::string_view::npos) continue;
    // Trimming also removes the carriage return of Windows line ends, which would otherwise end up
    // in the base64 text.
    linea = linea.substr(inicio, linea.find_last_not_of(ESPACIOS) - inicio + 1);
    const auto barra = linea.find('|');
    if (barra == std::string_view::npos) continue;
    iconos[std::string(linea.substr(0, barra))] =
        std::string(PREFIJO_PNG) + std::string(linea.substr(barra + 1));
  }
  return iconos;
}

MapaIconos extraer_iconos_windows(Ejecutor& ejecutor, const std::vector<Navegador>& navegadores) {
  if (navegadores.empty()) return {};
  auto salida = ejecutar_powershell(ejecutor, script_iconos_windows(navegadores), false);
  if (!salida) return {};
  return leer_iconos_windows(salida->salida);
}

}  // namespace duvanta
