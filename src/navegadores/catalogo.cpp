/*
 * Turns catalogue rows and stored browser ids into Navegador values, and tests whether a candidate
 * path is a real file.
 */
#include "navegadores/catalogo.hpp"

#include "navegadores/navegador_de_lista.hpp"

namespace duvanta {

Navegador navegador_de(const NavegadorConocido& conocido, std::filesystem::path ruta) {
  return Navegador{std::move(ruta), std::string(conocido.id), std::string(conocido.nombre),
                   conocido.es_firefox};
}

bool es_archivo_regular(const std::filesystem::path& ruta) {
  // With the error code form, a path that cannot be examined counts as absent instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(ruta, ec);
}

std::optional<Navegador> navegador_elegido(Sistema& sistema, std::string_view id) {
  const auto navegadores = sistema.buscar_navegadores();
  const Navegador* elegido = navegador_de_lista(navegadores, std::string(id));
  if (!elegido) return std::nullopt;
  return *elegido;
}

}  // namespace duvanta
