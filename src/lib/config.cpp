#include "lib/config.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "lib/json_estricto.hpp"
#include "lib/utf8.hpp"

namespace duvanta {

using nlohmann::ordered_json;

std::string codificar_config(const Config& config) {
  ordered_json j;
  j["tarjeta"] = config.tarjeta;
  j["principal"] = config.principal;
  j["ajustadas"] = config.ajustadas;
  j["navegador"] = config.navegador;
  // The false argument keeps non-ASCII text as UTF-8, and the replace handler turns invalid bytes
  // into U+FFFD where dump would otherwise throw.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<Config> decodificar_config(std::string_view texto) {
  auto j = leer_json_estricto(texto);
  if (!j || !j->is_object()) return std::nullopt;

  // An absent key counts as success and leaves the default in place; a value of another type, null
  // included, is a failure.
  auto texto_de = [&](const char* clave, std::string& destino) {
    auto it = j->find(clave);
    if (it == j->end()) return true;
    if (!it->is_string()) return false;
    destino = it->get<std::string>();
    return true;
  };
  Config c;
  // Checked separately because texto_de accepts an absent key, and this one is required.
  if (!j->contains("tarjeta")) return std::nullopt;
  if (!texto_de("tarjeta", c.tarjeta) || !texto_de("principal", c.principal) ||
      !texto_de("navegador", c.navegador))
    return std::nullopt;
  if (auto it = j->find("ajustadas"); it != j->end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& e : *it) {
      if (!e.is_string()) return std::nullopt;
      c.ajustadas.push_back(e.get<std::string>());
    }
  }
  return c;
}

std::filesystem::path ruta_config(const std::filesystem::path& carpeta_ajustes) {
  return carpeta_ajustes / std::string(NOMBRE_CONFIG);
}

ArchivoConfig leer_archivo_config(CarpetaAbierta& carpeta) {
  auto texto = carpeta.leer(NOMBRE_CONFIG);
  if (!texto) return {ArchivoConfig::Estado::invalido, {}, texto.error()};
  // The default ArchivoConfig already has the state ausente.
  if (!*texto) return {};
  auto config = decodificar_config(**texto);
  if (!config) return {ArchivoConfig::Estado::invalido, {}, "no es un archivo de ajustes válido"};
  return {ArchivoConfig::Estado::valido, std::move(*config), {}};
}

std::string nombre_apartado(std::chrono::system_clock::time_point cuando) {
  using namespace std::chrono;
  // The day is split off first and the remainder becomes the time: 1970-01-02 03:04:05 UTC ends in
  // "19700102-030405".
  const auto dia = floor<days>(cuando);
  const year_month_day fecha{dia};
  const hh_mm_ss hora{floor<seconds>(cuando - dia)};
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d%02u%02u-%02ld%02ld%02ld", static_cast<int>(fecha.year()),
                static_cast<unsigned>(fecha.month()), static_cast<unsigned>(fecha.day()),
                static_cast<long>(hora.hours().count()), static_cast<long>(hora.minutes().count()),
                static_cast<long>(hora.seconds().count()));
  return std::string(NOMBRE_CONFIG) + ".dañado-" + texto;
}

Resultado<std::string> apartar_config(CarpetaAbierta& carpeta, std::chrono::system_clock::time_point cuando) {
  const std::string base = nombre_apartado(cuando);
  std::string error;
  // The plain name is tried first, then "-2" up to "-100". If all fail, the last rename error is
  // answered.
  for (int n = 1; n <= 100; ++n) {
    const std::string nombre = n == 1 ? base : base + "-" + std::to_string(n);
    auto hecho = carpeta.renombrar(NOMBRE_CONFIG, nombre);
    if (hecho) return nombre;
    error = hecho.error();
    // Only a taken name is worth another try.
    auto ocupado = carpeta.leer(nombre);
    // The target name is free, so the rename failed for another reason and a new name would not
    // help.
    if (ocupado && !*ocupado) break;
  }
  return fallo(error);
}

Config cargar_config(const std::filesystem::path& carpeta_ajustes) {
  auto carpeta = CarpetaAbierta::abrir(carpeta_ajustes);
  if (!carpeta || !*carpeta) return {};
  return leer_archivo_config(**carpeta).config;
}

void guardar_config(const std::filesystem::path& carpeta_ajustes, const Config& config) {
  auto carpeta = CarpetaAbierta::abrir(carpeta_ajustes, {.crear = true, .seguir_enlace = true, .dueno = std::nullopt});
  if (!carpeta || !*carpeta) return;
  auto cerrojo = (*carpeta)->bloquear();
  if (!cerrojo) return;
  (void)(*carpeta)->reemplazar(*cerrojo, NOMBRE_CONFIG, codificar_config(config));
}

Resultado<Config> leer_config_trabajador(const std::filesystem::path& carpeta, const OpcionesCarpeta& opciones) {
  auto abierta = CarpetaAbierta::abrir(carpeta, opciones);
  if (!abierta) return fallo(abierta.error());
  if (!*abierta) return Config{};
  auto archivo = leer_archivo_config(**abierta);
  // An absent file passes this test and yields the empty Config.
  if (archivo.estado == ArchivoConfig::Estado::invalido)
    return fallo(std::string(TEXTO_AJUSTES_ILEGIBLES) + " (" + archivo.error + ")");
  return archivo.config;
}

Resultado<void> anotar_ajustadas(const std::filesystem::path& carpeta, const OpcionesCarpeta& opciones,
                                 const Config& leida, const std::vector<std::string>& ajustadas) {
  auto abierta = CarpetaAbierta::abrir(carpeta, opciones);
  if (!abierta) return fallo(abierta.error());
  if (!*abierta) return fallo("La carpeta de ajustes «" + carpeta.string() + "» ya no existe.");
  // Locked before reading, so that no other writer using the lock can change the file between this
  // read and the replacement, which would lose its changes.
  auto cerrojo = (*abierta)->bloquear();
  if (!cerrojo) return fallo(cerrojo.error());
  auto archivo = leer_archivo_config(**abierta);
  if (archivo.estado == ArchivoConfig::Estado::invalido)
    return fallo(std::string(TEXTO_AJUSTES_ILEGIBLES) + " (" + archivo.error + ")");
  // The record on disk wins over leida, which may be older; leida serves when the file is absent.
  Config nueva = archivo.estado == ArchivoConfig::Estado::valido ? std::move(archivo.config) : leida;
  nueva.ajustadas = ajustadas;
  return (*abierta)->reemplazar(*cerrojo, NOMBRE_CONFIG, codificar_config(nueva));
}

std::vector<std::string> tarjetas_afectadas(const Config& config) {
  std::vector<std::string> nombres;
  for (const auto& n : config.ajustadas)
    if (!n.empty()) nombres.push_back(n);
  for (const auto* n : {&config.principal, &config.tarjeta})
    if (!n->empty()) nombres.push_back(*n);
  return nombres;
}

}  // namespace duvanta
