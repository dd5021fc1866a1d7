#include "navegadores/catalogo.hpp"

#include <algorithm>

#include "lib/config.hpp"

namespace duvanta {

Navegador navegador_de(const NavegadorConocido& conocido, std::filesystem::path ruta) {
  return Navegador{std::move(ruta), std::string(conocido.id), std::string(conocido.nombre),
                   conocido.es_firefox};
}

bool es_archivo_regular(const std::filesystem::path& ruta) {
  std::error_code ec;
  return std::filesystem::is_regular_file(ruta, ec);
}

std::optional<Navegador> navegador_elegido(Sistema& sistema) {
  const Config config = cargar_config(sistema.carpeta_ajustes());
  auto navegadores = sistema.buscar_navegadores();
  if (navegadores.empty()) return std::nullopt;
  auto it = std::ranges::find(navegadores, config.navegador, &Navegador::id);
  return it != navegadores.end() ? *it : navegadores.front();
}

}  // namespace duvanta
