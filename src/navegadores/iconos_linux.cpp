/*
 * Turns installed browsers into PNG data URIs by following the freedesktop files. The XDG data
 * folders lead to desktop entries, the entry that runs the browser's executable gives an icon
 * name, the name leads to a PNG file, and its bytes are checked and encoded. A step that finds
 * nothing answers nullopt, which leaves that browser out of the map while the others go on. The
 * data folders are worked out once per call, and their order decides which desktop entry wins.
 */
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "lib/base64.hpp"
#include "navegadores/catalogo.hpp"
#include "navegadores/iconos_linux.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;

constexpr int TAMANO_BUSCADO = 48;
constexpr std::uintmax_t TAMANO_MAXIMO = 4 << 20;
constexpr std::string_view FIRMA_PNG = "\x89PNG\r\n\x1a\n";

// Splits at colons and keeps absolute paths only, so "/a::b:/c" gives /a and /c. The last piece
// has no colon: `fin` is npos, and substr then takes the rest.
std::vector<fs::path> partir_carpetas(std::string_view lista) {
  std::vector<fs::path> carpetas;
  while (true) {
    const auto fin = lista.find(':');
    fs::path carpeta(lista.substr(0, fin));
    if (carpeta.is_absolute()) carpetas.push_back(std::move(carpeta));
    if (fin == std::string_view::npos) return carpetas;
    lista.remove_prefix(fin + 1);
  }
}

std::optional<fs::path> casa(const LeerEntorno& entorno) {
  auto home = entorno("HOME");
  if (!home || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home);
}

// XDG data folders, the user's first.
std::vector<fs::path> carpetas_datos(const LeerEntorno& entorno) {
  std::vector<fs::path> carpetas;
  if (auto propia = entorno("XDG_DATA_HOME"); propia && fs::path(*propia).is_absolute())
    carpetas.emplace_back(*propia);
  else if (auto home = casa(entorno))
    carpetas.push_back(*home / ".local" / "share");
  auto sistema = partir_carpetas(entorno("XDG_DATA_DIRS").value_or(""));
  // Reached when XDG_DATA_DIRS is unset and also when it is set but holds no absolute path.
  if (sistema.empty()) sistema = {"/usr/local/share", "/usr/share"};
  carpetas.insert(carpetas.end(), sistema.begin(), sistema.end());
  return carpetas;
}

struct EntradaEscritorio {
  std::string programa;  // first word of Exec
  std::string icono;
};

// The program of an Exec line: its first word, which may be double-quoted.
std::string programa_de(std::string_view exec) {
  std::string programa;
  if (exec.starts_with('"')) {
    for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      // Skipping the backslash here takes the next character literally, so an escaped quote does
      // not end the word.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      programa += exec[i];
    }
    return programa;
  }
  return std::string(exec.substr(0, exec.find_first_of(" \t")));
}

std::optional<EntradaEscritorio> leer_entrada(const fs::path& archivo) {
  std::ifstream f(archivo);
  std::string linea;
  bool en_grupo = false;
  EntradaEscritorio entrada;
  while (std::getline(f, linea)) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    if (linea.starts_with('[')) {
      // Other groups, such as desktop actions, can have their own Exec and Icon, which must not
      // replace those of the main group.
      en_grupo = linea == "[Desktop Entry]";
    } else if (en_grupo && linea.starts_with("Exec=")) {
      entrada.programa = programa_de(std::string_view(linea).substr(5));
    } else if (en_grupo && linea.starts_with("Icon=")) {
      entrada.icono = linea.substr(5);
    }
  }
  if (entrada.programa.empty() || entrada.icono.empty()) return std::nullopt;
  return entrada;
}

bool mismo_programa(const fs::path& programa, const fs::path& ruta) {
  // Equal file names are enough, so a bare "firefox" in Exec matches /usr/bin/firefox. Otherwise
  // links are resolved, which needs both files to exist.
  if (programa.filename() == ruta.filename()) return true;
  std::error_code ec1, ec2;
  const auto a = fs::canonical(programa, ec1), b = fs::canonical(ruta, ec2);
  return !ec1 && !ec2 && a == b;
}

// The Icon of the first desktop entry whose program is the browser's executable.
std::optional<std::string> icono_de_entrada(const fs::path& ruta, const std::vector<fs::path>& datos) {
  for (const auto& carpeta : datos) {
    std::vector<fs::path> archivos;
    std::error_code ec;
    // A missing or unreadable folder sets `ec` and ends the scan of this folder only; entries
    // gathered before the error still count.
    for (fs::recursive_directory_iterator it(carpeta / "applications", ec), fin; !ec && it != fin;
         it.increment(ec))
      if (it->path().extension() == ".desktop") archivos.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice repeatable when several entries
    // match.
    std::ranges::sort(archivos);
    for (const auto& archivo : archivos)
      if (auto entrada = leer_entrada(archivo); entrada && mismo_programa(entrada->programa, ruta))
        return entrada->icono;
  }
  return std::nullopt;
}

// "48x48" -> 48.
std::optional<int> tamano_de(const std::string& nombre) {
  const auto x = nombre.find('x');
  // Both sides of the "x" must be the same text, so "48x48@2" and "scalable" give nothing.
  if (x == std::string::npos || nombre.substr(0, x) != nombre.substr(x + 1)) return std::nullopt;
  int tamano = 0;
  const auto [fin, error] = std::from_chars(nombre.data(), nombre.data() + x, tamano);
  if (error != std::errc{} || fin != nombre.data() + x || tamano <= 0) return std::nullopt;
  return tamano;
}

// The PNG of the icon named `nombre` in the hicolor theme, the size nearest 48 first (the
// larger on a tie), else in a pixmaps folder.
std::optional<fs::path> buscar_png(std::string nombre, const std::vector<fs::path>& datos,
                                   const LeerEntorno& entorno) {
  if (fs::path(nombre).is_absolute())
    return es_archivo_regular(nombre) ? std::optional<fs::path>(nombre) : std::nullopt;
  // The suffix is added back below, so a name that already has it must lose it first.
  if (nombre.ends_with(".png")) nombre.resize(nombre.size() - 4);
  const std::string archivo = nombre + ".png";

  std::vector<fs::path> bases;
  if (auto home = casa(entorno)) bases.push_back(*home / ".icons");
  for (const auto& d : datos) bases.push_back(d / "icons");

  std::optional<fs::path> mejor;
  int mejor_tamano = 0;
  auto preferible = [](int a, int b) {
    const int da = std::abs(a - TAMANO_BUSCADO), db = std::abs(b - TAMANO_BUSCADO);
    // With 48 wanted, 32 and 64 are both 16 away, and 64 wins. Equal sizes are not preferable, so
    // the earlier base folder keeps its icon.
    return da < db || (da == db && a > b);
  };
  for (const auto& base : bases) {
    std::error_code ec;
    for (fs::directory_iterator it(base / "hicolor", ec), fin; !ec && it != fin; it.increment(ec)) {
      const auto tamano = tamano_de(it->path().filename().string());
      const auto candidato = it->path() / "apps" / archivo;
      if (!tamano || !es_archivo_regular(candidato)) continue;
      if (!mejor || preferible(*tamano, mejor_tamano)) {
        mejor = candidato;
        mejor_tamano = *tamano;
      }
    }
  }
  if (mejor) return mejor;
  for (const auto& d : datos)
    if (es_archivo_regular(d / "pixmaps" / archivo)) return d / "pixmaps" / archivo;
  return std::nullopt;
}

std::optional<std::string> leer_png(const fs::path& ruta) {
  std::error_code ec;
  const auto tamano = fs::file_size(ruta, ec);
  // The size is checked before reading, so a file over 4 MiB is never loaded into memory.
  if (ec || tamano > TAMANO_MAXIMO) return std::nullopt;
  std::ifstream f(ruta, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(f), {});
  // An absolute Icon path can name an SVG or another format, which stops here; so does a file that
  // could not be opened, since its bytes are empty.
  if (!bytes.starts_with(FIRMA_PNG)) return std::nullopt;
  return bytes;
}

}  // namespace

MapaIconos extraer_iconos_linux(const std::vector<Navegador>& navegadores, const LeerEntorno& entorno) {
  const auto datos = carpetas_datos(entorno);
  MapaIconos iconos;
  for (const auto& navegador : navegadores) {
    auto nombre = icono_de_entrada(navegador.ruta, datos);
    auto png = nombre ? buscar_png(*nombre, datos, entorno) : std::nullopt;
    auto bytes = png ? leer_png(*png) : std::nullopt;
    if (bytes) iconos[navegador.id] = std::string(PREFIJO_PNG) + base64(*bytes);
  }
  return iconos;
}

}  // namespace duvanta
