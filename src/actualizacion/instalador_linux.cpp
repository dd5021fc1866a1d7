#include "actualizacion/instalador_linux.hpp"

#include <fcntl.h>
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

constexpr size_t ENTRADA_MAXIMA = size_t{1} << 30;

std::string no_instalada(std::string_view motivo) {
  return "No se pudo instalar la actualización: " + std::string(motivo);
}

// A folder of root's alone: made so when missing; anything else there is refused.
Resultado<void> carpeta_de_root(const fs::path& carpeta) {
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return fallo(texto_errno(errno));
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0) return fallo(texto_errno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return fallo(texto_errno(EPERM));
  return {};
}

}  // namespace

Resultado<void> ejecutar_con_entrada(const std::vector<std::string>& orden, std::string_view entrada) {
  if (orden.empty()) return fallo(no_instalada("no hay nada que ejecutar."));
  auto fin = lanzar_hijo({.orden = orden, .entrada = std::string(entrada), .por_pkexec = orden.front() == "pkexec"});
  if (!fin) return fallo(no_instalada(fin.error()));
  switch (fallo_de(*fin, orden.front() == "pkexec")) {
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

Resultado<void> instalar_como_root(const AjustesActualizacion& a, const fs::path& carpeta,
                                   std::string_view entrada, Ejecutor& ejecutor) {
  auto recibida = leer_entrada_instalador(entrada);
  if (!recibida) return fallo(no_instalada("lo recibido no es una actualización."));
  const Version& v = recibida->version;
  if (comparar_versiones(v.version, VERSION) <= 0) return fallo(texto_no_es_nueva(v.version, VERSION));
  if (auto lista = carpeta_de_root(carpeta); !lista) return fallo(no_instalada(lista.error()));
  const fs::path ruta = carpeta / nombre_descarga_linux(v.version, true);
  ::unlink(ruta.c_str());
  if (auto escrito = escribir_archivo_nuevo(ruta, recibida->contenido, fs::perms::owner_read | fs::perms::owner_write);
      !escrito)
    return fallo(no_instalada(escrito.error()));
  // What the package tool reads is what is checked here, again, by root.
  auto leido = leer_descarga(ruta);
  if (!leido || !firma_de_clase_valida(*leido, a.plataforma, ClaseArchivo::instalador, v.version,
                                       v.instalador.firma_clase, a.clave, a.etiqueta)) {
    ::unlink(ruta.c_str());
    return fallo(std::string(TEXTO_FIRMA_INVALIDA));
  }
  const auto orden = orden_apt(ruta);
  auto hecho = ejecutor.ejecutar_oculto(orden.front(), {orden.begin() + 1, orden.end()});
  ::unlink(ruta.c_str());
  if (!hecho) return fallo(no_instalada(hecho.error()));
  if (hecho->codigo_salida != 0) {
    const std::string linea = ultima_linea(hecho->errores);
    return fallo(no_instalada(linea.empty() ? "apt-get terminó con el código " + std::to_string(hecho->codigo_salida) + "."
                                            : linea));
  }
  return {};
}

InstalacionSistema instalacion_del_sistema() { return {ejecutar_con_entrada, ::geteuid() == 0}; }

int modo_instalar_actualizacion() {
  if (::geteuid() != 0) {
    std::cerr << no_instalada("este paso solo lo hace el administrador.") << std::endl;
    return 1;
  }
  std::string entrada;
  char b[65536];
  for (ssize_t n; (n = ::read(0, b, sizeof b)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || entrada.size() > ENTRADA_MAXIMA) {
      std::cerr << no_instalada("lo recibido no es una actualización.") << std::endl;
      return 1;
    }
    entrada.append(b, static_cast<size_t>(n));
  }
  // pkexec leaves almost nothing of the environment; the package tool must not ask anything.
  ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
  auto hecho = instalar_como_root(ajustes_de_compilacion(), CARPETA_INSTALADOR, entrada, ejecutor_real());
  if (hecho) return 0;
  std::cerr << hecho.error() << std::endl;
  return 1;
}

}  // namespace duvanta
