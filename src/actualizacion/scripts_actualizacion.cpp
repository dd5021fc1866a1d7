/*
 * Builds the file names and PowerShell texts for updating on Windows; nothing is run here. Paths
 * and addresses go into a script through comillas_ps, and process numbers and seconds as plain
 * decimal digits. An updater script is meant to be wrapped by script_envoltorio for logging and
 * then passed to argumentos_actualizador for the command line.
 */
#include "actualizacion/scripts_actualizacion.hpp"

#include "lib/powershell.hpp"
#include "lib/texto.hpp"

namespace duvanta {
namespace {

// Ends right after -TimeoutSec and its space, because script_descarga appends the seconds next.
constexpr std::string_view INICIO_DESCARGA =
    "[Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12; "
    "$ProgressPreference = 'SilentlyContinue'; Invoke-WebRequest -UseBasicParsing -TimeoutSec ";

std::string literal(const std::filesystem::path& ruta) { return comillas_ps(texto_ruta(ruta)); }

bool apto_en_nombre(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

std::string nombre_manifiesto(uint32_t pid) {
  return "duvanta-version-" + std::to_string(pid) + ".json";
}

std::string nombre_descarga(std::string_view version, bool instalado) {
  std::string limpia;
  for (size_t i = 0; i < version.size(); ++i) {
    auto c = static_cast<unsigned char>(version[i]);
    if (apto_en_nombre(c)) {
      limpia += static_cast<char>(c);
      continue;
    }
    // A two-byte "ñ" gives one "_": its first byte is 0xC0 or above, and the loop skips the
    // second. A stray continuation byte is below 0xC0 and gets a "_" of its own.
    limpia += '_';
    // One "_" per character: skip the continuation bytes of a multi-byte one.
    while (c >= 0xC0 && i + 1 < version.size() &&
           (static_cast<unsigned char>(version[i + 1]) & 0xC0) == 0x80)
      ++i;
  }
  return "Duvanta-" + limpia + (instalado ? "-setup.exe" : "-portable.exe");
}

std::filesystem::path ruta_programa_antiguo(const std::filesystem::path& programa) {
  return std::filesystem::path(programa).replace_extension("exe.old");
}

bool url_del_sitio(std::string_view url, std::string_view prefijo) {
  return url.starts_with(prefijo);
}

std::string script_descarga(std::string_view url, const std::filesystem::path& destino,
                            int segundos) {
  return std::string(INICIO_DESCARGA) + std::to_string(segundos) + " -Uri " + comillas_ps(url) +
         " -OutFile " + literal(destino);
}

// The steps depend on their order: the running program must end before its files can be replaced,
// -Wait holds the restart until the installer finishes, and the installer is deleted last. The
// first SilentlyContinue covers a process that has already ended.
std::string script_actualizador_instalado(uint32_t pid, const std::filesystem::path& instalador,
                                          const std::filesystem::path& programa) {
  return "Wait-Process -Id " + std::to_string(pid) +
         " -ErrorAction SilentlyContinue; Start-Process -FilePath " + literal(instalador) +
         " -ArgumentList '/S' -Wait; Start-Process -FilePath " + literal(programa) +
         "; Remove-Item -LiteralPath " + literal(instalador) + " -ErrorAction SilentlyContinue";
}

std::string script_actualizador_portable(uint32_t pid, const std::filesystem::path& programa) {
  // -ErrorAction Stop turns a failed start into a terminating error, so the catch block of
  // script_envoltorio logs it instead of "listo".
  return "Wait-Process -Id " + std::to_string(pid) +
         " -ErrorAction SilentlyContinue; Start-Process -FilePath " + literal(programa) +
         " -ErrorAction Stop";
}

// The script goes in unquoted, as code, so it must be complete PowerShell. It shares the variable
// $r with the wrapper and must not reassign it, or the later log lines would go elsewhere.
std::string script_envoltorio(const std::filesystem::path& log, std::string_view script) {
  return "$r = " + literal(log) +
         "; try { Add-Content -LiteralPath $r ((Get-Date -Format s) + ' inicio'); " +
         std::string(script) +
         "; Add-Content -LiteralPath $r ((Get-Date -Format s) + ' listo') } catch { "
         "Add-Content -LiteralPath $r ((Get-Date -Format s) + ' error: ' + $_) }";
}

std::vector<std::string> argumentos_actualizador(std::string wrapper) {
  // -Command has to come last, since PowerShell takes everything after it as the command's text.
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-WindowStyle",
          "Hidden",     "-Command",        std::move(wrapper)};
}

}  // namespace duvanta
