#include "lib/ejecutor.hpp"

namespace duvanta {
namespace {

// Quotes one argument so that the C runtime's parser gives it back unchanged.
void citar(std::string& linea, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    linea += arg;
    return;
  }
  linea += '"';
  size_t barras = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++barras;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    linea.append(c == '"' ? barras * 2 + 1 : barras, '\\');
    barras = 0;
    linea += c;
  }
  // Trailing backslashes are doubled so that they do not escape the closing quote.
  linea.append(barras * 2, '\\');
  linea += '"';
}

}  // namespace

std::string linea_comandos_windows(const std::string& programa,
                                   const std::vector<std::string>& argumentos) {
  std::string linea;
  citar(linea, programa);
  for (const auto& a : argumentos) {
    linea += ' ';
    citar(linea, a);
  }
  return linea;
}

}  // namespace duvanta
