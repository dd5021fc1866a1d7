/*
 * Holds the rules about names, commands and formats that the Linux update steps share, mostly as
 * functions that build or parse values without running anything. entrada_instalador and
 * leer_registro_instalador are the two ends of one format, a JSON line followed by the package
 * bytes. The command builders return argument lists for others to run.
 */
#include "actualizacion/paquete_actualizacion.hpp"

#include "actualizacion/actualizacion.hpp"
#include "actualizacion/scripts_actualizacion.hpp"
#include "lib/json_estricto.hpp"

namespace duvanta {

std::string nombre_descarga_linux(std::string_view version, bool instalado) {
  // The Windows name with the same cleaning, then our own ending.
  std::string limpia = nombre_descarga(version, false);
  // Both cuts go by length, 8 characters in front and 13 at the end, and so depend on the shape
  // nombre_descarga gives. "Duvanta-1.4.2-portable.exe" becomes "1.4.2", then "duvanta-1.4.2.deb"
  // when installed.
  limpia = limpia.substr(std::string_view("Duvanta-").size());
  limpia.resize(limpia.size() - std::string_view("-portable.exe").size());
  return "duvanta-" + limpia + (instalado ? ".deb" : "-portable");
}

// Recognises hosts under the reserved "invalid" name, for which descargar_https fails without a
// request. An address that is not https gives false.
bool host_reservado(std::string_view url) {
  constexpr std::string_view ESQUEMA = "https://";
  if (!url.starts_with(ESQUEMA)) return false;
  url.remove_prefix(ESQUEMA.size());
  // The host ends at a port, path, query or fragment. Capitals and final dots are then evened out,
  // so "A.INVALID." followed by ":443" is compared as "a.invalid".
  std::string host(url.substr(0, url.find_first_of("/:?#")));
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  while (host.ends_with('.')) host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

std::string texto_avance(int porcentaje) {
  return std::string(AVISO_DESCARGANDO) + " " + std::to_string(porcentaje) + " %";
}

std::filesystem::path ruta_programa_antiguo(const std::filesystem::path& programa,
                                            std::string_view plataforma) {
  if (plataforma == "windows") return ruta_programa_antiguo(programa);
  std::filesystem::path antiguo = programa;
  // Added to the whole file name and not put in place of an extension: "app.bin" becomes
  // "app.bin.old".
  antiguo += ".old";
  return antiguo;
}

// Waits for the process to end, looking every 0.2 seconds, then becomes the program. The pid and
// path travel as $1 and $2, so spaces or quotes in the path are not read as shell code; the extra
// "sh" fills $0.
std::vector<std::string> orden_relanzar(uint32_t pid, const std::filesystem::path& programa) {
  return {"/bin/sh", "-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"", "sh",
          std::to_string(pid), programa.string()};
}

// The first line break is the border instalar_como_root looks for; the content after it may hold
// any bytes.
std::string entrada_instalador(const Version& version, std::string_view contenido) {
  std::string s = version_a_json(version).dump();  // one line: dump() escapes line breaks
  s += '\n';
  s.append(contenido);
  return s;
}

std::optional<Version> leer_registro_instalador(std::string_view linea) {
  auto json = leer_json_estricto(linea);
  if (!json) return std::nullopt;
  return version_desde_json(*json);
}

// apt-get takes an argument with a slash in it as a local file, so pass a full path; a bare name
// would be looked up as a package. --no-remove makes it fail when something would have to be
// removed.
std::vector<std::string> orden_apt(const std::filesystem::path& paquete) {
  return {"apt-get", "install", "-y", "--no-remove", "--no-install-recommends", paquete.string()};
}

std::vector<std::string> orden_campos_paquete(const std::filesystem::path& paquete) {
  return {"dpkg-deb", "-f", paquete.string(), "Package", "Version"};
}

// Compares the whole output of orden_campos_paquete, final line break included, so a missing
// field, an extra line or a longer version does not match.
bool campos_del_paquete(std::string_view salida, std::string_view nombre, std::string_view version) {
  return salida == "Package: " + std::string(nombre) + "\nVersion: " + std::string(version) + "\n";
}

}  // namespace duvanta
