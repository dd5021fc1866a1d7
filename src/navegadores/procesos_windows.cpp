/*
 * Finds a profile's browser processes on Windows through a PowerShell script, and closes them with
 * taskkill. The script prints one line per process, which the reader splits into fields and turns
 * back into a process and its command line. The scan then keeps the processes whose parsed
 * arguments name one of the profile folders, and the closing step uses that scan unless the caller
 * brings its own.
 */
#include <charconv>

#include "navegadores/linea_comandos.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_windows.hpp"
#include "lib/powershell.hpp"

namespace duvanta {
namespace {

std::vector<std::string_view> piezas(std::string_view linea) {
  // The carriage return counts as a space, so a line ending in CR LF leaves none on its last
  // field.
  constexpr std::string_view ESPACIOS = " \t\r\n\v\f";
  std::vector<std::string_view> resultado;
  size_t i = linea.find_first_not_of(ESPACIOS);
  while (i != std::string_view::npos) {
    const size_t fin = linea.find_first_of(ESPACIOS, i);
    // On the last piece fin is npos; the length is then huge and substr cuts it at the end of the
    // text.
    resultado.push_back(linea.substr(i, fin - i));
    i = fin == std::string_view::npos ? fin : linea.find_first_not_of(ESPACIOS, fin);
  }
  return resultado;
}

// An unsigned 32-bit decimal number, a leading "+" allowed, nothing else.
std::optional<uint32_t> numero(std::string_view texto) {
  if (texto.starts_with('+')) texto.remove_prefix(1);
  // One plus is already gone, so "+7" gives 7 while "++7", "+-7" and a lone "+" give nothing.
  if (texto.empty() || texto.front() == '+' || texto.front() == '-') return std::nullopt;
  uint32_t valor = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // Both checks are needed: 4294967296 fails as out of range, while "12a" parses as 12 but stops
  // before the end.
  if (error != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

// Bytes from hexadecimal digits, either case; nothing for anything else.
std::optional<std::string> de_hexadecimal(std::string_view texto) {
  if (texto.size() % 2 != 0) return std::nullopt;
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i < texto.size(); i += 2) {
    const int alto = valor(texto[i]), bajo = valor(texto[i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    // "4a" gives 4 * 16 + 10 = 74, the letter J.
    bytes.push_back(static_cast<char>(alto * 16 + bajo));
  }
  return bytes;
}

}  // namespace

std::string script_procesos_windows() {
  // Each line holds the process id, 1 for a helper or else 0, and the command line in hex. The hex
  // keeps spaces and line breaks inside a command line from being taken for field or line ends.
  return "Get-CimInstance Win32_Process | Where-Object { $_.ProcessId -ne $PID -and $_.Name -ne "
         "'powershell.exe' -and $_.CommandLine -like '*" +
         doblar_comillas_ps(MARCA_PERFIL) +
         "*' } | ForEach-Object { \"$($_.ProcessId) $([int]($_.CommandLine -like '*-contentproc*' "
         "-or $_.CommandLine -like '*--type=*')) "
         "$([BitConverter]::ToString([Text.Encoding]::UTF8.GetBytes($_.CommandLine)) -replace '-','')\" }";
}

std::vector<ProcesoListado> leer_salida_procesos_windows(std::string_view salida) {
  std::vector<ProcesoListado> procesos;
  while (!salida.empty()) {
    const auto fin = salida.find('\n');
    const auto partes = piezas(salida.substr(0, fin));
    salida = fin == std::string_view::npos ? std::string_view{} : salida.substr(fin + 1);
    if (partes.empty()) continue;
    const auto pid = numero(partes[0]);
    if (!pid) continue;
    // Only the id is required: without a second field the process counts as a main one, and a
    // missing or malformed third field leaves the command line empty.
    procesos.push_back({{*pid, partes.size() > 1 && partes[1] == "1"},
                        partes.size() > 2 ? de_hexadecimal(partes[2]) : std::nullopt});
  }
  return procesos;
}

std::vector<ProcesoPerfil> leer_procesos_windows(std::string_view salida) {
  std::vector<ProcesoPerfil> procesos;
  for (const auto& p : leer_salida_procesos_windows(salida)) procesos.push_back(p.proceso);
  return procesos;
}

std::vector<ProcesoPerfil> procesos_del_perfil_windows(Ejecutor& ejecutor, const std::vector<std::string>& rutas) {
  auto salida = ejecutar_powershell(ejecutor, script_procesos_windows(), false);
  // A script that could not be run looks the same to the caller as no process found.
  if (!salida) return {};
  std::vector<ProcesoPerfil> procesos;
  for (const auto& p : leer_salida_procesos_windows(salida->salida))
    if (p.linea && lleva_perfil(argumentos_de_linea_windows(*p.linea), rutas, true)) procesos.push_back(p.proceso);
  return procesos;
}

void cerrar_navegador_windows(Ejecutor& ejecutor, Reloj& reloj, const std::vector<std::string>& rutas,
                              std::function<std::vector<ProcesoPerfil>()> escanear) {
  // The default scan holds references to ejecutor and rutas, which is enough because it is used
  // only during this call.
  if (!escanear) escanear = [&] { return procesos_del_perfil_windows(ejecutor, rutas); };
  cerrar_en_dos_pasos(
      escanear,
      [&](uint32_t pid) { (void)ejecutor.ejecutar_oculto("taskkill.exe", {"/PID", std::to_string(pid)}); },
      [&](uint32_t pid) {
        (void)ejecutor.ejecutar_oculto("taskkill.exe", {"/PID", std::to_string(pid), "/T", "/F"});
      },
      reloj);
}

}  // namespace duvanta
