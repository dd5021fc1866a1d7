#include "navegadores/linea_comandos.hpp"

namespace duvanta {
namespace {

bool es_blanco(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> argumentos_de_linea_windows(std::string_view linea) {
  std::vector<std::string> argumentos;
  if (linea.empty()) return argumentos;
  size_t i = 0;
  // The program: no escapes at all.
  std::string programa;
  if (linea[0] == '"') {
    for (i = 1; i < linea.size() && linea[i] != '"'; ++i) programa += linea[i];
    if (i < linea.size()) ++i;  // the closing quote
  } else {
    for (; i < linea.size() && !es_blanco(linea[i]); ++i) programa += linea[i];
  }
  argumentos.push_back(std::move(programa));
  while (i < linea.size() && es_blanco(linea[i])) ++i;
  if (i == linea.size()) return argumentos;

  std::string actual;
  // Quotes seen in the current quoting run: odd while inside quotes.
  int comillas = 0;
  size_t barras = 0;
  while (i < linea.size()) {
    const char c = linea[i];
    if (es_blanco(c) && comillas == 0) {
      argumentos.push_back(std::move(actual));
      actual.clear();
      barras = 0;
      while (i < linea.size() && es_blanco(linea[i])) ++i;
      if (i == linea.size()) return argumentos;  // trailing blanks start no argument
      continue;
    }
    if (c == '\\') {
      actual += c;
      ++barras;
      ++i;
      continue;
    }
    if (c != '"') {
      actual += c;
      barras = 0;
      ++i;
      continue;
    }
    if (barras % 2 == 0) {
      // Half the backslashes stay; the quote opens or closes quoting.
      actual.resize(actual.size() - barras / 2);
      ++comillas;
    } else {
      // Half the backslashes stay, and the quote is literal.
      actual.resize(actual.size() - barras / 2 - 1);
      actual += '"';
    }
    barras = 0;
    ++i;
    // A run of quotes: every third one is a literal quote.
    while (i < linea.size() && linea[i] == '"') {
      if (++comillas == 3) {
        actual += '"';
        comillas = 0;
      }
      ++i;
    }
    if (comillas == 2) comillas = 0;
  }
  argumentos.push_back(std::move(actual));
  return argumentos;
}

}  // namespace duvanta
