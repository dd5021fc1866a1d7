#include "actualizacion/instalador_linux.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "actualizacion/archivos.hpp"
#include "actualizacion/firma.hpp"
#include "actualizacion/paquete_actualizacion.hpp"
#include "lib/posix.hpp"
#include "lib/trabajador/lanzador.hpp"
#include "lib/version.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;

// The record is a few hundred bytes; a package of the program a few megabytes.
constexpr size_t REGISTRO_MAXIMO = 64 * 1024;

std::string no_instalada(std::string_view motivo) {
  return "No se pudo instalar la actualización: " + std::string(motivo);
}

// A folder of root's alone: made so when missing; anything else there is refused.
Resultado<void> carpeta_de_root(const fs::path& carpeta) {
  // An existing entry is accepted only for now; the lstat below decides whether it will do.
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return fallo(texto_errno(errno));
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0) return fallo(texto_errno(errno));
  // lstat doesn't follow a symbolic link, so a link fails the folder test. Any permission for
  // group or others refuses the folder: 0750 & 077 leaves 050.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return fallo(texto_errno(EPERM));
  return {};
}

}  // namespace

Resultado<void> ejecutar_con_entrada(const std::vector<std::string>& orden, const Fuente& entrada) {
  if (orden.empty()) return fallo(no_instalada("no hay nada que ejecutar."));
  // A step that stops reading early ends the sending; what it says decides.
  const bool pkexec = orden.front() == "pkexec";
  auto fin = lanzar_hijo({.orden = orden,
                          .entrada_por_partes = [&](const std::function<bool(std::string_view)>& escribir) {
                            (void)entrada(escribir);
                          },
                          .por_pkexec = pkexec});
  if (!fin) return fallo(no_instalada(fin.error()));
  switch (fallo_de(*fin, pkexec)) {
    case FalloHijo::ninguno: return {};
    case FalloHijo::sin_permiso: return fallo(no_instalada("no se dio el permiso."));
    case FalloHijo::detenido:
    case FalloHijo::con_error: break;
  }
  const std::string linea = ultima_linea(fin->errores);
  if (linea.empty())
    return fallo(no_instalada("el paso de instalación terminó con el código " + std::to_string(fin->codigo) + "."));
  // The step's own texts already say what failed.
  return fallo(linea);
}

Resultado<void> instalar_como_root(const AjustesActualizacion& a, const fs::path& carpeta, int entrada,
                                   Ejecutor& ejecutor) {
  const std::string no_es = no_instalada("lo recibido no es una actualización.");
  // The record first, a line of its own: nothing else is kept before it is checked.
  std::string leido;
  size_t fin_linea = std::string::npos;
  char b[65536];
  while (fin_linea == std::string::npos) {
    const ssize_t n = ::read(entrada, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fallo(no_es);
    leido.append(b, static_cast<size_t>(n));
    fin_linea = leido.find('\n');
    if (fin_linea == std::string::npos && leido.size() > REGISTRO_MAXIMO) return fallo(no_es);
  }
  const auto recibida = leer_registro_instalador(std::string_view(leido).substr(0, fin_linea));
  if (!recibida) return fallo(no_es);
  const Version& v = *recibida;
  if (comparar_versiones(v.version, VERSION) <= 0) return fallo(texto_no_es_nueva(v.version, VERSION));
  if (auto lista = carpeta_de_root(carpeta); !lista) return fallo(no_instalada(lista.error()));

  // One installing step at a time (a lock on the folder itself), each with a file of its own.
  const Descriptor cerrojo{::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!cerrojo.valido()) return fallo(no_instalada(texto_errno(errno)));
  if (::flock(cerrojo.fd(), LOCK_EX | LOCK_NB) != 0)
    return fallo(no_instalada(errno == EWOULDBLOCK ? "ya hay otra instalación de Duvanta en curso." : texto_errno(errno)));
  std::string plantilla = (carpeta / "duvanta-XXXXXX.deb").string();
  const Descriptor archivo{::mkostemps(plantilla.data(), 4, O_CLOEXEC)};
  if (!archivo.valido()) return fallo(no_instalada(texto_errno(errno)));
  const fs::path ruta = plantilla;
  struct Borrar {
    const fs::path& ruta;
    ~Borrar() { ::unlink(ruta.c_str()); }
  } borrar{ruta};

  // The rest of the input goes straight into the file, up to the size of a real package.
  auto escribir_todo = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(archivo.fd(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  uint64_t total = leido.size() - fin_linea - 1;
  if (!escribir_todo(std::string_view(leido).substr(fin_linea + 1))) return fallo(no_instalada(texto_errno(errno)));
  leido.clear();
  for (;;) {
    const ssize_t n = ::read(entrada, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(no_es);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > PAQUETE_MAXIMO) return fallo(no_instalada("lo recibido es más grande que cualquier paquete de Duvanta."));
    if (!escribir_todo(std::string_view(b, static_cast<size_t>(n)))) return fallo(no_instalada(texto_errno(errno)));
  }
  if (::fsync(archivo.fd()) != 0) return fallo(no_instalada(texto_errno(errno)));

  // What the package tool reads is what is checked here, again, by root: read back in blocks.
  Resumen256 resumen;
  if (::lseek(archivo.fd(), 0, SEEK_SET) != 0) return fallo(no_instalada(texto_errno(errno)));
  for (;;) {
    const ssize_t n = ::read(archivo.fd(), b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(no_instalada(texto_errno(errno)));
    if (n == 0) break;
    resumen.agregar(std::string_view(b, static_cast<size_t>(n)));
  }
  const auto mensaje =
      mensaje_firmado_clase_de_resumen(a.etiqueta, a.plataforma, ClaseArchivo::instalador, v.version, resumen.hex());
  if (!firma_valida_de(mensaje, v.instalador.firma_clase, a.clave)) return fallo(std::string(TEXTO_FIRMA_INVALIDA));
  // The signed file must also call itself the package and version the record names.
  const auto campos = orden_campos_paquete(ruta);
  auto leidos = ejecutor.ejecutar_oculto(campos.front(), {campos.begin() + 1, campos.end()});
  if (!leidos || leidos->codigo_salida != 0 || !campos_del_paquete(leidos->salida, a.nombre_paquete, v.version))
    return fallo(no_instalada("el paquete no es el de Duvanta " + v.version + "."));

  const auto orden = orden_apt(ruta);
  auto hecho = ejecutor.ejecutar_oculto(orden.front(), {orden.begin() + 1, orden.end()});
  if (!hecho) return fallo(no_instalada(hecho.error()));
  if (hecho->codigo_salida != 0) {
    const std::string linea = ultima_linea(hecho->errores);
    return fallo(no_instalada(linea.empty() ? "apt-get terminó con el código " + std::to_string(hecho->codigo_salida) + "."
                                            : linea));
  }
  return {};
}

// Pairs the launcher with whether this process already runs as root.
InstalacionSistema instalacion_del_sistema() { return {ejecutar_con_entrada, ::geteuid() == 0}; }

int modo_instalar_actualizacion() {
  if (::geteuid() != 0) {
    std::cerr << no_instalada("este paso solo lo hace el administrador.") << std::endl;
    return 1;
  }
  // pkexec leaves almost nothing of the environment; the package tool must not ask anything.
  ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
  auto hecho = instalar_como_root(ajustes_de_compilacion(), CARPETA_INSTALADOR, 0, ejecutor_real());
  if (hecho) return 0;
  std::cerr << hecho.error() << std::endl;
  return 1;
}

}  // namespace duvanta
