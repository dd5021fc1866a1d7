/*
 * Reads the update manifest into a Version, writes one back as JSON, and orders version texts.
 * Control runs from leer_manifiesto, which cleans and parses the text, to version_desde_json,
 * which collects the members through two small readers. A nullopt from either reader ends the
 * whole reading, so a half-filled record is not handed out. The comparison stands apart and works
 * on the texts alone, through their numeric parts.
 */
#include "actualizacion/version.hpp"

#include <charconv>
#include <cstdint>

#include "lib/texto.hpp"
#include "lib/json_estricto.hpp"

namespace duvanta {
namespace {

uint64_t numero_de_parte(std::string_view parte) {
  parte = recortar_espacios(parte);
  // from_chars refuses a plus sign, so one is taken off here: "+7" gives 7, while "++7" still
  // fails below and gives 0.
  if (parte.starts_with('+')) parte.remove_prefix(1);
  if (parte.empty()) return 0;
  uint64_t valor = 0;
  auto [fin, error] = std::from_chars(parte.data(), parte.data() + parte.size(), valor);
  // The whole part must be digits: "3-beta" stops at the hyphen and counts as 0, not 3. A number
  // above 64 bits sets `error` and counts as 0 too.
  if (error != std::errc() || fin != parte.data() + parte.size()) return 0;
  return valor;
}

std::vector<uint64_t> partes(std::string_view version) {
  std::vector<uint64_t> numeros;
  for (;;) {
    size_t punto = version.find('.');
    // Without a further dot `punto` is npos and substr takes the rest, so the last part is stored
    // before the return. "1..2" gives 1, 0, 2, and an empty text gives a single 0.
    numeros.push_back(numero_de_parte(version.substr(0, punto)));
    if (punto == std::string_view::npos) return numeros;
    version.remove_prefix(punto + 1);
  }
}

std::optional<std::string> texto(const nlohmann::json& objeto, const char* nombre) {
  auto it = objeto.find(nombre);
  if (it == objeto.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Archivo> archivo(const nlohmann::json& objeto, const char* nombre) {
  auto it = objeto.find(nombre);
  if (it == objeto.end() || !it->is_object()) return std::nullopt;
  auto url = texto(*it, "url");
  auto firma = texto(*it, "firma");
  if (!url || !firma) return std::nullopt;
  Archivo a{std::move(*url), std::move(*firma), ""};
  // Absent and wrong are kept apart: a missing `firma_clase` stays empty, but one that is not a
  // string rejects the file.
  if (it->contains("firma_clase")) {
    auto firma_clase = texto(*it, "firma_clase");
    if (!firma_clase) return std::nullopt;
    a.firma_clase = std::move(*firma_clase);
  }
  return a;
}

}  // namespace

std::strong_ordering comparar_versiones(std::string_view a, std::string_view b) {
  const auto pa = partes(a), pb = partes(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

std::optional<Version> version_desde_json(const nlohmann::json& valor) {
  if (!valor.is_object()) return std::nullopt;
  Version v;
  auto version = texto(valor, "version");
  if (!version) return std::nullopt;
  v.version = std::move(*version);

  // May be missing, which leaves it empty; a null or a number here rejects the record.
  if (valor.contains("fecha")) {
    auto fecha = texto(valor, "fecha");
    if (!fecha) return std::nullopt;
    v.fecha = std::move(*fecha);
  }
  if (auto it = valor.find("notas"); it != valor.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& nota : *it) {
      if (!nota.is_string()) return std::nullopt;
      v.notas.push_back(nota.get<std::string>());
    }
  }
  auto portable = archivo(valor, "portable");
  auto instalador = archivo(valor, "instalador");
  if (!portable || !instalador) return std::nullopt;
  v.portable = std::move(*portable);
  v.instalador = std::move(*instalador);
  return v;
}

std::optional<Version> leer_manifiesto(std::string_view texto) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  while (texto.starts_with(BOM)) texto.remove_prefix(BOM.size());
  // Comes after the byte-order marks, which are not white space: a mark behind a leading space
  // stays in the text for the parser.
  texto = recortar_espacios(texto);
  auto json = leer_json_estricto(texto);
  if (!json) return std::nullopt;
  return version_desde_json(*json);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output. An empty `firma_clase` is written as "" and reads back as the same empty text.
nlohmann::ordered_json version_a_json(const Version& v) {
  auto archivo = [](const Archivo& a) {
    nlohmann::ordered_json j;
    j["url"] = a.url;
    j["firma"] = a.firma;
    j["firma_clase"] = a.firma_clase;
    return j;
  };
  nlohmann::ordered_json j;
  j["version"] = v.version;
  j["fecha"] = v.fecha;
  j["notas"] = v.notas;
  j["portable"] = archivo(v.portable);
  j["instalador"] = archivo(v.instalador);
  return j;
}

}  // namespace duvanta
