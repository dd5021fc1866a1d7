/*
 * Builds the texts that release signatures cover and checks Ed25519 signatures over them with
 * libsodium. The firma_* functions build a message from the content's SHA-256 and pass it to
 * firma_valida_de, which decodes the signature and verifies it. A file read in blocks goes through
 * Resumen256 and mensaje_firmado_clase_de_resumen, giving the same message as having it whole in
 * memory.
 */
#include "actualizacion/firma.hpp"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>

#include "lib/texto.hpp"

namespace duvanta {
namespace {

int valor_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void iniciar_sodium() {
  // Safe to call from several threads and more than once.
  if (sodium_init() < 0) throw std::runtime_error("libsodium no se pudo iniciar");
}

}  // namespace

std::optional<std::string> decodificar_firma(std::string_view texto) {
  std::string bytes;
  uint32_t acumulado = 0;
  int bits = 0;
  for (char c : recortar_espacios(texto)) {
    if (c == '=') continue;
    int v = valor_base64(c);
    if (v < 0) return std::nullopt;
    // Shifts in six bits at a time and takes a byte out once eight are held. For "TWFu", T is 19
    // and W is 22: 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77 is "M", leaving 4 bits.
    // The mask drops old bits; at most 12 are needed at once.
    acumulado = (acumulado << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acumulado >> bits) & 0xFF);
    }
  }
  // Nothing here checks the length, so a truncated text still decodes; firma_valida_de compares
  // the size.
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  Resumen256 r;
  r.agregar(bytes);
  return r.hex();
}

// The header keeps the state as 128 raw bytes and does not include sodium.h, so the fit has to be
// checked here.
static_assert(sizeof(crypto_hash_sha256_state) <= 128, "Resumen256 holds the state");

Resumen256::Resumen256() {
  iniciar_sodium();
  crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(estado_));
}

// May be called any number of times; how the content is split into pieces does not change the
// digest.
void Resumen256::agregar(std::string_view bytes) {
  crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(estado_),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finishes the hash and uses up the state: call it once, after the last agregar.
std::string Resumen256::hex() {
  unsigned char resumen[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(estado_), resumen);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  // High half first, so 0xAF becomes "af", and small bytes keep their leading zero.
  for (unsigned char b : resumen) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

std::string mensaje_firmado(std::string_view etiqueta, std::string_view version,
                            std::string_view contenido) {
  std::string m(etiqueta);
  m.append("|").append(version).append("|").append(sha256_hex(contenido));
  return m;
}

// These words are part of the signed text; changing one would make existing signatures of that
// kind fail.
std::string_view nombre_clase(ClaseArchivo clase) {
  return clase == ClaseArchivo::portable ? "portable" : "instalador";
}

std::string mensaje_firmado_clase(std::string_view etiqueta, std::string_view plataforma,
                                  ClaseArchivo clase, std::string_view version,
                                  std::string_view contenido) {
  return mensaje_firmado_clase_de_resumen(etiqueta, plataforma, clase, version, sha256_hex(contenido));
}

// Order and separators must match what was signed to the byte. With etiqueta "e", plataforma
// "linux", the installer kind and version "1.2.0" the text starts "e|linux-instalador|1.2.0|" and
// ends with the digest.
std::string mensaje_firmado_clase_de_resumen(std::string_view etiqueta, std::string_view plataforma,
                                             ClaseArchivo clase, std::string_view version,
                                             std::string_view resumen_hex) {
  std::string m(etiqueta);
  m.append("|").append(plataforma).append("-").append(nombre_clase(clase));
  m.append("|").append(version).append("|").append(resumen_hex);
  return m;
}

// This message names neither system nor kind, so its signatures are not interchangeable with those
// of firma_de_clase_valida.
bool firma_valida(std::string_view contenido, std::string_view version, std::string_view firma,
                  std::string_view clave, std::string_view etiqueta) {
  return firma_valida_de(mensaje_firmado(etiqueta, version, contenido), firma, clave);
}

bool firma_de_clase_valida(std::string_view contenido, std::string_view plataforma,
                           ClaseArchivo clase, std::string_view version, std::string_view firma,
                           std::string_view clave, std::string_view etiqueta) {
  return firma_valida_de(mensaje_firmado_clase(etiqueta, plataforma, clase, version, contenido),
                         firma, clave);
}

bool firma_valida_de(std::string_view mensaje, std::string_view firma, std::string_view clave) {
  auto bytes = decodificar_firma(firma);
  // The verifying call takes no lengths for the signature or the key and reads 64 and 32 bytes, so
  // both sizes must be exact beforehand.
  if (!bytes || bytes->size() != crypto_sign_BYTES || clave.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  iniciar_sodium();
  // Rejects keys that are not canonical or of small order as well as wrong signatures.
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(bytes->data()),
                                     reinterpret_cast<const unsigned char*>(mensaje.data()),
                                     mensaje.size(),
                                     reinterpret_cast<const unsigned char*>(clave.data())) == 0;
}

std::optional<std::string> clave_desde_hex(std::string_view hex) {
  // The fixed even length also guarantees that hex[i + 1] exists in the loop.
  if (hex.size() != 2 * crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  auto digito = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int a = digito(hex[i]), b = digito(hex[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    // Two digits make one byte: "3f" gives 3 << 4 | 15 = 63.
    out += static_cast<char>(a << 4 | b);
  }
  return out;
}

}  // namespace duvanta
