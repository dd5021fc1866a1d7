#include "aplicacion/ajustes.hpp"

#include <chrono>
#include <iostream>

namespace duvanta {

Ajustes::Ajustes(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {
  std::lock_guard g(m_);
  auto abierta = CarpetaAbierta::abrir(carpeta_);
  if (!abierta || !*abierta) return;
  auto cerrojo = (*abierta)->bloquear();
  auto archivo = leer_archivo_config(**abierta);
  if (archivo.estado == ArchivoConfig::Estado::invalido) {
    // Without the lock another writer could be mid-way; a folder we cannot lock is left as
    // it is and only read.
    if (cerrojo) {
      if (auto apartado = apartar(**abierta); !apartado) std::cerr << "ajustes: " << apartado.error() << std::endl;
    }
    return;
  }
  config_ = std::move(archivo.config);
}

Resultado<void> Ajustes::apartar(CarpetaAbierta& carpeta) {
  auto apartado = apartar_config(carpeta, std::chrono::system_clock::now());
  if (!apartado) return fallo(apartado.error());
  aviso_ = std::string(TEXTO_AJUSTES_APARTADOS);
  return {};
}

Config Ajustes::leer() const {
  std::lock_guard g(m_);
  return config_;
}

std::string Ajustes::aviso() const {
  std::lock_guard g(m_);
  return aviso_;
}

Resultado<void> Ajustes::cambiar(const std::function<void(Config&)>& cambio) {
  std::lock_guard g(m_);
  cambio(config_);
  return guardar(false);
}

void Ajustes::anotar_ajustadas(const std::vector<std::string>& ajustadas) {
  std::lock_guard g(m_);
  config_.ajustadas = ajustadas;
  if (auto guardado = guardar(true); !guardado) std::cerr << "ajustes: " << guardado.error() << std::endl;
}

Resultado<void> Ajustes::guardar(bool propias) {
  auto abierta = CarpetaAbierta::abrir(carpeta_, {.crear = true, .seguir_enlace = true, .dueno = std::nullopt});
  if (!abierta) return fallo(abierta.error());
  if (!*abierta) return fallo("No se pudo crear la carpeta «" + carpeta_.string() + "».");
  auto cerrojo = (*abierta)->bloquear();
  if (!cerrojo) return fallo(cerrojo.error());
  auto archivo = leer_archivo_config(**abierta);
  if (!propias && archivo.estado == ArchivoConfig::Estado::valido)
    config_.ajustadas = std::move(archivo.config.ajustadas);
  const bool invalido = archivo.estado == ArchivoConfig::Estado::invalido;
  if (invalido) {
    // Never written over: when it cannot be kept aside, nothing is saved.
    if (auto apartado = apartar(**abierta); !apartado) return fallo(apartado.error());
    // Whatever the broken file said, nothing of it is used.
    if (!propias) config_.ajustadas.clear();
  }
  auto guardado = (*abierta)->reemplazar(*cerrojo, NOMBRE_CONFIG, codificar_config(config_));
  if (!guardado) return fallo(guardado.error());
  // The user has chosen again since the notice; one about this very save stays.
  if (!invalido && !propias) aviso_.clear();
  return {};
}

}  // namespace duvanta
