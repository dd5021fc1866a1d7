/*
 * Keeps one line of text per adapter, naming the user and the program whose session holds it.
 * revisar_sesiones_ajenas reads those records before a change and refuses when another user's
 * record still matches a running process; the other functions write and remove them.
 */
#include "tarjetas/sesiones_root_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace duvanta {
namespace {

std::optional<SesionDeUsuario> leer(const std::filesystem::path& archivo) {
  // Only root's own records count.
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails the regular-file test.
  if (lstat(archivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return std::nullopt;
  std::ifstream f(archivo);
  SesionDeUsuario s;
  // The fields come in the order anotar_sesion_root writes them; a short or garbled file counts as
  // no record.
  if (!(f >> s.uid >> s.programa.pid >> s.programa.inicio >> s.programa.arranque)) return std::nullopt;
  return s;
}

}  // namespace

std::string texto_tarjeta_ajena(const std::string& tarjeta) {
  return "La tarjeta «" + tarjeta + "» la usa ahora una sesión de Duvanta de otro usuario de este equipo, así que no "
         "la cambio. Elige otra tarjeta o espera a que esa sesión termine.";
}

Resultado<void> revisar_sesiones_ajenas(const std::filesystem::path& carpeta, const Config& config, uid_t uid,
                                        const BuscarProceso& buscar) {
  for (const auto& nombre : tarjetas_afectadas(config)) {
    const auto sesion = leer(carpeta / nombre);
    if (!sesion || sesion->uid == uid) continue;
    const auto vivo = buscar(sesion->programa.pid);
    if (vivo && *vivo == sesion->programa) return fallo(texto_tarjeta_ajena(nombre));
  }
  return {};
}

void anotar_sesion_root(const std::filesystem::path& carpeta, const std::string& tarjeta, const SesionDeUsuario& s) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  // Set explicitly because the process's umask may narrow the mode create_directories gives.
  std::filesystem::permissions(carpeta, std::filesystem::perms(0755), ec);
  const auto nuevo = carpeta / ("." + tarjeta + ".nuevo");
  std::filesystem::remove(nuevo, ec);
  {
    std::ofstream f(nuevo);
    f << s.uid << ' ' << s.programa.pid << ' ' << s.programa.inicio << ' ' << s.programa.arranque << '\n';
    if (!f) return;
  }
  // The stream's block has ended, so the file is closed before it takes its final name. The rename
  // replaces an older record in one step: for eth0, ".eth0.nuevo" becomes "eth0".
  std::filesystem::rename(nuevo, carpeta / tarjeta, ec);
}

void borrar_sesion_root(const std::filesystem::path& carpeta, const std::string& tarjeta) {
  std::error_code ec;
  std::filesystem::remove(carpeta / tarjeta, ec);
}

}  // namespace duvanta
