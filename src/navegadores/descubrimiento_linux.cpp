/*
 * Finds installed browsers on Linux by trying each catalogue row's package names in the folders of
 * PATH. The result follows catalogue order and holds at most one entry per row.
 */
#include "navegadores/catalogo.hpp"
#include "navegadores/descubrimiento_linux.hpp"

namespace duvanta {
namespace {

bool es_ejecutable(const std::filesystem::path& ruta) {
  using std::filesystem::perms;
  std::error_code ec;
  const auto estado = std::filesystem::status(ruta, ec);
  if (ec || !std::filesystem::is_regular_file(estado)) return false;
  return (estado.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
}

// PATH's folders. Relative entries are left out: a browser's path is always a full path.
std::vector<std::filesystem::path> carpetas_path(const LeerEntorno& entorno) {
  std::vector<std::filesystem::path> carpetas;
  const std::string path = entorno("PATH").value_or("");
  size_t inicio = 0;
  // The `<=` lets the last entry through, and an empty PATH makes one pass whose empty entry is
  // dropped. For "/usr/bin:bin" the first pass keeps "/usr/bin" and the second drops "bin".
  while (inicio <= path.size()) {
    const size_t fin = std::min(path.find(':', inicio), path.size());
    std::filesystem::path carpeta(path.substr(inicio, fin - inicio));
    if (carpeta.is_absolute()) carpetas.push_back(std::move(carpeta));
    inicio = fin + 1;
  }
  return carpetas;
}

}  // namespace

std::vector<Navegador> detectar_navegadores_linux(const LeerEntorno& entorno) {
  const auto carpetas = carpetas_path(entorno);
  std::vector<Navegador> encontrados;
  for (const auto& conocido : CATALOGO_NAVEGADORES) {
    // The lambda lets `return` leave both loops at the first match. Names are the outer loop, so
    // firefox-esr in a late folder wins over firefox in an early one.
    [&] {
      for (auto paquete : conocido.paquetes)
        for (const auto& carpeta : carpetas)
          if (auto ruta = carpeta / paquete; es_ejecutable(ruta)) {
            encontrados.push_back(navegador_de(conocido, ruta));
            return;
          }
    }();
  }
  return encontrados;
}

}  // namespace duvanta
