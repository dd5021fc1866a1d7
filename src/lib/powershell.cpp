/*
 * Runs PowerShell scripts through an Ejecutor, passing them either as plain command text or as
 * Base64, and prepares text to be embedded in a script. The plain and encoded runs report a
 * nonzero exit code inside a successful result; only the strict one turns it into a failure.
 * Callers must quote embedded text themselves, since the run functions pass the script on as
 * given.
 */
#include "lib/powershell.hpp"

#include <vector>

#include "lib/base64.hpp"
#include "lib/utf8.hpp"

namespace duvanta {

Resultado<SalidaProceso> ejecutar_powershell(Ejecutor& ejecutor, const std::string& script,
                                             bool bypass) {
  std::vector<std::string> args = {"-NoProfile", "-NonInteractive"};
  if (bypass) args.insert(args.end(), {"-ExecutionPolicy", "Bypass"});
  // -Command goes last because PowerShell takes everything after it as part of the command.
  args.insert(args.end(), {"-Command", script});
  return ejecutor.ejecutar_oculto("powershell.exe", args);
}

Resultado<std::string> ejecutar_powershell_estricto(Ejecutor& ejecutor, const std::string& script) {
  auto salida = ejecutar_powershell(ejecutor, script, true);
  if (!salida) return fallo(salida.error());
  // The failure text is empty when the script exits nonzero without writing to its error output.
  if (salida->codigo_salida != 0) return fallo(salida->errores);
  return salida->salida;
}

Resultado<SalidaProceso> ejecutar_codificado(Ejecutor& ejecutor, const std::string& script) {
  return ejecutor.ejecutar_oculto(
      "powershell.exe", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                         "-EncodedCommand", codificar_ps(script)});
}

std::string codificar_ps(std::string_view script) {
  const std::u16string utf16 = utf8_a_utf16(script);
  std::string bytes;
  bytes.reserve(utf16.size() * 2);
  // Low byte first: U+20AC becomes AC 20. A character beyond U+FFFF is two units, written one
  // after the other.
  for (char16_t u : utf16) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return base64(bytes);
}

std::string doblar_comillas_ps(std::string_view texto) {
  // PowerShell also closes a single-quoted literal on the typographic quotes U+2018 to U+201B,
  // so those are doubled too (doubled, each stands for itself again).
  static constexpr std::string_view TIPOGRAFICAS[] = {"\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  out.reserve(texto.size() + 2);
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\'') {
      out += "''";
      continue;
    }
    bool tipografica = false;
    for (auto q : TIPOGRAFICAS) {
      if (texto.substr(i).starts_with(q)) {
        out.append(q).append(q);
        // Each typographic quote is three bytes in UTF-8: this skips two and the loop's ++i the
        // third, so no byte is copied again.
        i += q.size() - 1;
        tipografica = true;
        break;
      }
    }
    if (!tipografica) out += texto[i];
  }
  return out;
}

std::string comillas_ps(std::string_view texto) { return "'" + doblar_comillas_ps(texto) + "'"; }

}  // namespace duvanta
