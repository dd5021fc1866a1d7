// Release tool for the maker, not part of the program: makes the signing key pair, signs a
// release file for a version and writes the update manifest. The tag and the public key it
// checks against are this build's own settings.
//
//   duvanta_firmar claves SECRETA
//       makes a key pair, writes the secret key (hex) to the new file SECRETA (mode 0600) and
//       prints the public key to build the program with (-DDUVANTA_CLAVE_FIRMA=...)
//   duvanta_firmar firma SECRETA VERSION ARCHIVO
//       prints the Base64 signature of ARCHIVO for VERSION
//   duvanta_firmar manifiesto SECRETA VERSION FECHA URL_PORTABLE PORTABLE URL_INSTALADOR
//                  INSTALADOR [NOTA...]
//       prints version.json for the two files, after checking both signatures; warns when
//       the key is not the one this build verifies with
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "actualizacion/ajustes_compilacion.hpp"
#include "actualizacion/firma.hpp"
#include "actualizacion/version.hpp"
#include "lib/base64.hpp"

namespace {

using namespace duvanta;

[[noreturn]] void salir(const std::string& mensaje) {
  std::cerr << "duvanta_firmar: " << mensaje << "\n";
  std::exit(1);
}

std::string hex(std::string_view bytes) {
  static constexpr char H[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += H[b >> 4];
    out += H[b & 15];
  }
  return out;
}

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) salir("no se puede leer " + ruta);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string leer_secreta(const std::string& ruta) {
  std::string texto = leer(ruta);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  std::string bytes;
  for (size_t i = 0; i + 64 <= texto.size(); i += 64) {
    auto parte = clave_desde_hex(texto.substr(i, 64));
    if (!parte) break;
    bytes += *parte;
  }
  if (texto.size() != 2 * crypto_sign_SECRETKEYBYTES || bytes.size() != crypto_sign_SECRETKEYBYTES)
    salir(ruta + " no es una clave secreta de duvanta_firmar");
  return bytes;
}

std::string publica_de(const std::string& secreta) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(secreta.data()));
  return std::string(reinterpret_cast<char*>(pk), sizeof pk);
}

std::string firmar(const std::string& secreta, const std::string& version, const std::string& ruta) {
  const std::string mensaje =
      mensaje_firmado(compilacion::ETIQUETA_FIRMA, version, leer(ruta));
  unsigned char firma[crypto_sign_BYTES];
  crypto_sign_detached(firma, nullptr, reinterpret_cast<const unsigned char*>(mensaje.data()),
                       mensaje.size(), reinterpret_cast<const unsigned char*>(secreta.data()));
  return base64(std::string_view(reinterpret_cast<char*>(firma), sizeof firma));
}

int claves(const std::string& ruta) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const std::string secreta = hex(std::string_view(reinterpret_cast<char*>(sk), sizeof sk)) + "\n";
  sodium_memzero(sk, sizeof sk);
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) salir("no se puede crear " + ruta + " (¿ya existe?)");
  bool bien = ::write(fd, secreta.data(), secreta.size()) == ssize_t(secreta.size()) &&
              ::fsync(fd) == 0;
  bien = ::close(fd) == 0 && bien;
  if (!bien) salir("no se pudo escribir " + ruta);
  std::cout << hex(std::string_view(reinterpret_cast<char*>(pk), sizeof pk)) << "\n";
  return 0;
}

int manifiesto(const std::vector<std::string>& a) {
  const std::string secreta = leer_secreta(a[0]);
  if (publica_de(secreta) != clave_desde_hex(compilacion::CLAVE_FIRMA))
    std::cerr << "duvanta_firmar: aviso: la clave pública de " << a[0]
              << " no es DUVANTA_CLAVE_FIRMA de esta compilación, que no aceptará estas firmas\n";
  Version v;
  v.version = a[1];
  v.fecha = a[2];
  v.portable = {a[3], firmar(secreta, v.version, a[4])};
  v.instalador = {a[5], firmar(secreta, v.version, a[6])};
  v.notas.assign(a.begin() + 7, a.end());
  for (const auto& [archivo, ruta] : {std::pair{v.portable, a[4]}, std::pair{v.instalador, a[6]}}) {
    if (!archivo.url.starts_with(compilacion::PREFIJO_DESCARGA))
      salir(archivo.url + " no empieza por " + std::string(compilacion::PREFIJO_DESCARGA));
    if (!firma_valida(leer(ruta), v.version, archivo.firma, publica_de(secreta),
                      compilacion::ETIQUETA_FIRMA))
      salir("la firma de " + ruta + " no se verifica");
  }
  std::cout << version_a_json(v).dump(2) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) salir("libsodium no se pudo iniciar");
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "claves") return claves(a[1]);
  if (a.size() == 4 && a[0] == "firma") {
    std::cout << firmar(leer_secreta(a[1]), a[2], a[3]) << "\n";
    return 0;
  }
  if (a.size() >= 8 && a[0] == "manifiesto") return manifiesto({a.begin() + 1, a.end()});
  salir("uso: duvanta_firmar claves SECRETA | firma SECRETA VERSION ARCHIVO | manifiesto SECRETA "
        "VERSION FECHA URL_PORTABLE PORTABLE URL_INSTALADOR INSTALADOR [NOTA...]");
}
