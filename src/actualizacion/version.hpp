#pragma once
#include <compare>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvanta {

// One downloadable file of a release.
struct Archivo {
  std::string url;
  std::string firma;  // Base64 of the Ed25519 signature of the message without the kind
  // Base64 of the signature of the kind-bound message; optional in the manifest (empty), but
  // the only one this program accepts. Copies that know only `firma` ignore it.
  std::string firma_clase;

  bool operator==(const Archivo&) const = default;
};

// The update manifest ("version.json"), also the record the page gets and hands back.
struct Version {
  std::string version;
  std::string fecha;
  std::vector<std::string> notas;
  Archivo portable;
  Archivo instalador;

  bool operator==(const Version&) const = default;
};

// Compares two version texts part by part ("1.10.0" > "1.9.9", "1.7" == "1.7.0"). A part that
// is not an unsigned 64-bit decimal number (optional "+", white space around) counts as 0.
std::strong_ordering comparar_versiones(std::string_view a, std::string_view b);

// The manifest as downloaded: leading byte-order marks and surrounding white space are
// dropped, then the whole rest must be one valid record (no repeated member, no trailing
// text). Anything else gives nullopt.
std::optional<Version> leer_manifiesto(std::string_view texto);

// The record from an already parsed JSON value, with the same member rules.
std::optional<Version> version_desde_json(const nlohmann::json& valor);

// All five members in their order; each file also with its `firma_clase`.
nlohmann::ordered_json version_a_json(const Version& version);

}  // namespace duvanta
