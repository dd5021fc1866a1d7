// Release tool for the maker, not part of the program: makes the signing key pair, signs a
// release file for a version and writes the update manifests. The tag and the public key it
// checks against are this build's own settings.
//
//   duvanta_firmar claves SECRETA
//       makes a key pair, writes the secret key (hex) to the new file SECRETA (mode 0600) and
//       prints the public key to build the program with (-DDUVANTA_CLAVE_FIRMA=...)
//   duvanta_firmar firma SECRETA VERSION SISTEMA CLASE ARCHIVO
//       prints the Base64 signature of ARCHIVO as the file of kind CLASE (portable or
//       instalador) of version VERSION for SISTEMA (windows or linux), the `firma_clase` of
//       a manifest. Checks it and warns about the key as `manifiestos` does.
//   duvanta_firmar manifiestos SECRETA VERSION FECHA SITIO WIN_PORTABLE WIN_INSTALADOR
//                  LINUX_PORTABLE LINUX_PAQUETE [NOTA...]
//       lays out the site's update folders under the folder SITIO: repo/windows/duvanta/ and
//       repo/linux/duvanta/, each with its two files and its version.json, every file signed
//       for its system and kind (`firma_clase`). The Windows manifest's `firma` keeps the
//       message without the kind, which copies already installed verify; the Linux one
//       carries the kind-bound signature there too, so that no Linux file ever verifies in a
//       Windows copy. Checks every signature; warns when the key is not the one this build
//       verifies with.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <iostream>
#include <optional>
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

std::string firmar_mensaje(const std::string& secreta, const std::string& mensaje) {
  unsigned char firma[crypto_sign_BYTES];
  crypto_sign_detached(firma, nullptr, reinterpret_cast<const unsigned char*>(mensaje.data()),
                       mensaje.size(), reinterpret_cast<const unsigned char*>(secreta.data()));
  return base64(std::string_view(reinterpret_cast<char*>(firma), sizeof firma));
}

// Warns when the key is not the one this build verifies with.
void avisar_si_otra_clave(const std::string& secreta, const std::string& ruta) {
  if (publica_de(secreta) != clave_desde_hex(compilacion::CLAVE_FIRMA))
    std::cerr << "duvanta_firmar: aviso: la clave pública de " << ruta
              << " no es DUVANTA_CLAVE_FIRMA de esta compilación, que no aceptará estas firmas\n";
}

// The kind-bound signature of the file at `ruta` (content `contenido`), checked.
std::string firmar_clase(const std::string& secreta, const std::string& sistema, ClaseArchivo clase,
                         const std::string& version, const std::string& ruta, const std::string& contenido) {
  const std::string etiqueta(compilacion::ETIQUETA_FIRMA);
  const std::string firma =
      firmar_mensaje(secreta, mensaje_firmado_clase(etiqueta, sistema, clase, version, contenido));
  if (!firma_de_clase_valida(contenido, sistema, clase, version, firma, publica_de(secreta), etiqueta))
    salir("la firma de " + ruta + " no se verifica");
  return firma;
}

// One system's files: copied into the site's folder, signed, and its manifest written there.
void publicar_sistema(const std::string& secreta, Version v, const std::string& sistema,
                      const std::filesystem::path& sitio, const std::string& portable,
                      const std::string& instalador) {
  namespace fs = std::filesystem;
  const std::string camino = "repo/" + sistema + "/duvanta/";
  const fs::path carpeta = sitio / camino;
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) salir("no se puede crear " + carpeta.string() + ": " + ec.message());
  for (auto [archivo, ruta, clase] : {std::tuple{&v.portable, portable, ClaseArchivo::portable},
                                      std::tuple{&v.instalador, instalador, ClaseArchivo::instalador}}) {
    const std::string nombre = fs::path(ruta).filename().string();
    const std::string contenido = leer(ruta);
    archivo->url = std::string(compilacion::PREFIJO_DESCARGA) + camino + nombre;
    archivo->firma_clase = firmar_clase(secreta, sistema, clase, v.version, ruta, contenido);
    archivo->firma = sistema == "windows" ? firmar(secreta, v.version, ruta) : archivo->firma_clase;
    fs::copy_file(ruta, carpeta / nombre, fs::copy_options::overwrite_existing, ec);
    if (ec) salir("no se puede copiar " + ruta + ": " + ec.message());
  }
  std::ofstream salida(carpeta / "version.json", std::ios::binary | std::ios::trunc);
  salida << version_a_json(v).dump(2) << "\n";
  if (!salida.flush()) salir("no se pudo escribir " + (carpeta / "version.json").string());
  std::cout << (carpeta / "version.json").string() << "\n";
}

int manifiestos(const std::vector<std::string>& a) {
  const std::string secreta = leer_secreta(a[0]);
  avisar_si_otra_clave(secreta, a[0]);
  Version v;
  v.version = a[1];
  v.fecha = a[2];
  v.notas.assign(a.begin() + 8, a.end());
  publicar_sistema(secreta, v, "windows", a[3], a[4], a[5]);
  publicar_sistema(secreta, v, "linux", a[3], a[6], a[7]);
  return 0;
}

// SECRETA VERSION SISTEMA CLASE ARCHIVO.
int firma(const std::vector<std::string>& a) {
  if (a[2] != "windows" && a[2] != "linux") salir("el sistema es windows o linux, no " + a[2]);
  std::optional<ClaseArchivo> clase;
  for (ClaseArchivo c : {ClaseArchivo::portable, ClaseArchivo::instalador})
    if (a[3] == nombre_clase(c)) clase = c;
  if (!clase) salir("la clase es portable o instalador, no " + a[3]);
  const std::string secreta = leer_secreta(a[0]);
  avisar_si_otra_clave(secreta, a[0]);
  std::cout << firmar_clase(secreta, a[2], *clase, a[1], a[4], leer(a[4])) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) salir("libsodium no se pudo iniciar");
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "claves") return claves(a[1]);
  if (a.size() == 6 && a[0] == "firma") return firma({a.begin() + 1, a.end()});
  if (a.size() >= 9 && a[0] == "manifiestos") return manifiestos({a.begin() + 1, a.end()});
  salir("uso: duvanta_firmar claves SECRETA | firma SECRETA VERSION windows|linux portable|instalador "
        "ARCHIVO | manifiestos SECRETA VERSION FECHA SITIO WIN_PORTABLE WIN_INSTALADOR LINUX_PORTABLE "
        "LINUX_PAQUETE [NOTA...]");
}
