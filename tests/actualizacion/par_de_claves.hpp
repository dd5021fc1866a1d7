#pragma once
#include <sodium.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "actualizacion/firma.hpp"
#include "lib/base64.hpp"

namespace duvanta::prueba {

// A fresh Ed25519 key pair made by the test; no key is kept anywhere.
struct ParDeClaves {
  std::string publica, secreta;

  ParDeClaves() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    publica.assign(reinterpret_cast<char*>(pk), sizeof pk);
    secreta.assign(reinterpret_cast<char*>(sk), sizeof sk);
  }

  // The raw 64-byte signature of a message.
  std::string firmar_bytes(std::string_view mensaje) const {
    unsigned char firma[crypto_sign_BYTES];
    crypto_sign_detached(firma, nullptr, reinterpret_cast<const unsigned char*>(mensaje.data()),
                         mensaje.size(), reinterpret_cast<const unsigned char*>(secreta.data()));
    return std::string(reinterpret_cast<char*>(firma), sizeof firma);
  }

  // The manifest's signature text for a file of a version, the message spelt out here.
  std::string firmar(std::string_view etiqueta, std::string_view version,
                     std::string_view contenido) const {
    return base64(firmar_bytes(std::string(etiqueta) + "|" + std::string(version) + "|" +
                               sha256_hex(contenido)));
  }

  // The kind-bound signature text, the message spelt out here.
  std::string firmar_clase(std::string_view etiqueta, std::string_view sistema_y_clase,
                           std::string_view version, std::string_view contenido) const {
    return base64(firmar_bytes(std::string(etiqueta) + "|" + std::string(sistema_y_clase) + "|" +
                               std::string(version) + "|" + sha256_hex(contenido)));
  }
};

}  // namespace duvanta::prueba
