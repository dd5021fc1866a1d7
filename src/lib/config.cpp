#include "lib/config.hpp"

#include <fstream>
#include <iterator>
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
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<Config> decodificar_config(std::string_view texto) {
  auto j = leer_json_estricto(texto);
  if (!j || !j->is_object()) return std::nullopt;

  auto texto_de = [&](const char* clave, std::string& destino) {
    auto it = j->find(clave);
    if (it == j->end()) return true;
    if (!it->is_string()) return false;
    destino = it->get<std::string>();
    return true;
  };
  Config c;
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
  return carpeta_ajustes / "config.json";
}

Config cargar_config(const std::filesystem::path& carpeta_ajustes) {
  std::ifstream f(ruta_config(carpeta_ajustes), std::ios::binary);
  if (!f) return {};
  std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return {};
  return decodificar_config(texto).value_or(Config{});
}

void guardar_config(const std::filesystem::path& carpeta_ajustes, const Config& config) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta_ajustes, ec);
  std::ofstream f(ruta_config(carpeta_ajustes), std::ios::binary | std::ios::trunc);
  if (!f) return;
  const std::string texto = codificar_config(config);
  f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
}

}  // namespace duvanta
