#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace duvanta {

// Decodes the signature text of a manifest: white space at both ends is trimmed, every "="
// is skipped wherever it stands, every other character must be in the standard Base64
// alphabet; whole bytes are emitted as they fill and leftover bits are dropped. Any other
// character (a line break inside, say) gives nullopt.
std::optional<std::string> decodificar_firma(std::string_view texto);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 fed piece by piece (a file read in blocks), then as sha256_hex gives it.
class Resumen256 {
 public:
  Resumen256();
  void agregar(std::string_view bytes);
  std::string hex();

 private:
  alignas(16) unsigned char estado_[128];
};

// The text the maker signs for one file: "{etiqueta}|{version}|{sha256 hex of the file}".
std::string mensaje_firmado(std::string_view etiqueta, std::string_view version,
                            std::string_view contenido);

// The kinds of file a release offers; the signed message names one, so that a signature made
// for one kind never verifies in the slot of the other.
enum class ClaseArchivo { portable, instalador };

std::string_view nombre_clase(ClaseArchivo clase);

// The text the maker signs for one file of one kind on one system:
// "{etiqueta}|{plataforma}-{clase}|{version}|{sha256 hex of the file}".
std::string mensaje_firmado_clase(std::string_view etiqueta, std::string_view plataforma,
                                  ClaseArchivo clase, std::string_view version,
                                  std::string_view contenido);

// True when `firma` decodes to 64 bytes that are a valid Ed25519 signature of `mensaje` under
// the 32-byte public `clave`.
bool firma_valida_de(std::string_view mensaje, std::string_view firma, std::string_view clave);

// The kind-bound message of a file known by its SHA-256 (sha256_hex).
std::string mensaje_firmado_clase_de_resumen(std::string_view etiqueta, std::string_view plataforma,
                                             ClaseArchivo clase, std::string_view version,
                                             std::string_view resumen_hex);

// firma_valida_de for the kind-bound message of this content, system, kind and version text.
bool firma_de_clase_valida(std::string_view contenido, std::string_view plataforma,
                           ClaseArchivo clase, std::string_view version, std::string_view firma,
                           std::string_view clave, std::string_view etiqueta);

// True when `firma` (the manifest's text) decodes to 64 bytes that are a valid Ed25519
// signature, under the 32-byte public `clave`, of the signed message for this content and
// version text. A key of another size or one that cannot be used verifies nothing.
bool firma_valida(std::string_view contenido, std::string_view version, std::string_view firma,
                  std::string_view clave, std::string_view etiqueta);

// 64 hexadecimal digits as 32 bytes; nullopt for anything else.
std::optional<std::string> clave_desde_hex(std::string_view hex);

}  // namespace duvanta
