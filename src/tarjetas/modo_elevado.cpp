#include "tarjetas/modo_elevado.hpp"

#include "lib/config.hpp"

namespace duvanta {

void ejecutar_modo(Sistema& sistema, Modo modo) {
  const auto carpeta = sistema.carpeta_ajustes();
  const Config config = cargar_config(carpeta);
  if (config.tarjeta.empty()) return;

  sistema.ejecutar_cambio(modo, config);
  if (modo == Modo::apagar) return;

  std::vector<std::string> ajustadas;
  for (const auto& nombre : {config.principal, config.tarjeta})
    if (!nombre.empty()) ajustadas.push_back(nombre);
  // Read again: the user may have changed a choice while the system change ran, and only
  // `ajustadas` is ours to write.
  Config actual = cargar_config(carpeta);
  if (actual.tarjeta.empty() && actual.principal.empty() && actual.navegador.empty())
    actual = config;
  actual.ajustadas = std::move(ajustadas);
  guardar_config(carpeta, actual);
}

}  // namespace duvanta
