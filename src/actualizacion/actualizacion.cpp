#include "actualizacion/actualizacion.hpp"

#include <chrono>
#include <system_error>

#include "actualizacion/archivos.hpp"
#include "actualizacion/firma.hpp"
#include "actualizacion/scripts_actualizacion.hpp"
#include "lib/constantes.hpp"
#include "lib/powershell.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;

constexpr int SEGUNDOS_MANIFIESTO = 30;
constexpr int SEGUNDOS_DESCARGA = 300;

void borrar(const fs::path& ruta) {
  std::error_code ec;
  fs::remove(ruta, ec);
}

bool descargar(EntornoActualizacion& e, std::string_view url, const fs::path& destino,
               int segundos) {
  if (!preparar_destino(destino)) return false;
  return ejecutar_powershell_estricto(e.ejecutor, script_descarga(url, destino, segundos))
      .has_value();
}

// The new program file is written in full beside the old one and only then renamed into
// place, so the program's path never holds a partial file.
Resultado<void> cambiar_programa(const fs::path& programa, const std::string& contenido) {
  const fs::path antiguo = ruta_programa_antiguo(programa);
  std::error_code ec;
  fs::remove(antiguo, ec);
  fs::rename(programa, antiguo, ec);
  if (ec) return fallo("No se pudo reemplazar el programa: " + ec.message());

  auto devolver = [&](const std::string& error) {
    std::error_code ignorado;
    fs::rename(antiguo, programa, ignorado);
    return fallo("No se pudo copiar la nueva versión: " + error);
  };
  fs::path nuevo = programa;
  nuevo += ".nuevo";
  fs::remove(nuevo, ec);
  auto permisos = fs::status(antiguo, ec).permissions();
  if (ec) permisos = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec;
  if (auto escrito = escribir_archivo_nuevo(nuevo, contenido, permisos); !escrito)
    return devolver(escrito.error());
  fs::rename(nuevo, programa, ec);
  if (ec) {
    borrar(nuevo);
    return devolver(ec.message());
  }
  return {};
}

}  // namespace

bool copia_instalada(const Resultado<fs::path>& programa) {
  std::error_code ec;
  return programa && fs::exists(programa->parent_path() / NOMBRE_DESINSTALADOR, ec);
}

Resultado<std::optional<Version>> buscar_actualizacion(EntornoActualizacion& e) {
  const fs::path destino = e.carpeta_temporal / nombre_manifiesto(e.pid);
  const std::string& url = e.ajustes.url_version;
  if (!descargar(e, url, destino, SEGUNDOS_MANIFIESTO)) {
    e.reloj.dormir(std::chrono::seconds(3));
    if (!descargar(e, url, destino, SEGUNDOS_MANIFIESTO)) {
      borrar(destino);
      return fallo("No se pudo consultar " + e.ajustes.sitio + ". Revisa la conexión a internet.");
    }
  }
  const std::string texto = leer_descarga(destino).value_or("");
  borrar(destino);
  auto manifiesto = leer_manifiesto(texto);
  if (!manifiesto) return fallo("La respuesta de " + e.ajustes.sitio + " no es válida.");
  if (comparar_versiones(manifiesto->version, VERSION) > 0) return manifiesto;
  return std::optional<Version>();
}

Resultado<void> aplicar_actualizacion(EntornoActualizacion& e, const Version& v) {
  if (auto parada = e.detener_sesion(); !parada) return fallo(parada.error());

  const auto programa = e.ruta_ejecutable();
  const bool instalado = copia_instalada(programa);
  const Archivo& archivo = instalado ? v.instalador : v.portable;
  if (!url_del_sitio(archivo.url, e.ajustes.prefijo_descarga))
    return fallo("La dirección de descarga no es de " + e.ajustes.sitio + ".");

  const fs::path destino = e.carpeta_temporal / nombre_descarga(v.version, instalado);
  e.avisar(std::string(AVISO_DESCARGANDO));
  if (!descargar(e, archivo.url, destino, SEGUNDOS_DESCARGA)) {
    borrar(destino);
    return fallo(std::string(TEXTO_SIN_DESCARGA));
  }

  e.avisar(std::string(AVISO_VERIFICANDO));
  // Everything from here on uses these bytes, never the file again.
  auto contenido = leer_descarga(destino);
  if (!contenido) {
    borrar(destino);
    return fallo(contenido.error());
  }
  if (!firma_valida(*contenido, v.version, archivo.firma, e.ajustes.clave, e.ajustes.etiqueta)) {
    borrar(destino);
    return fallo(std::string(TEXTO_FIRMA_INVALIDA));
  }
  if (!programa) return fallo(programa.error());

  e.avisar(std::string(AVISO_INSTALANDO));
  std::string script;
  if (instalado) {
    // The installer the updater runs is written afresh from the checked bytes.
    borrar(destino);
    if (auto escrito = escribir_archivo_nuevo(destino, *contenido, fs::perms::owner_all); !escrito)
      return fallo(escrito.error());
    script = script_actualizador_instalado(e.pid, destino, *programa);
  } else {
    if (auto cambiado = cambiar_programa(*programa, *contenido); !cambiado) return cambiado;
    borrar(destino);
    script = script_actualizador_portable(e.pid, *programa);
  }
  return lanzar_actualizador(e, script);
}

Resultado<void> lanzar_actualizador(EntornoActualizacion& e, const std::string& script) {
  const fs::path log = e.carpeta_temporal / NOMBRE_LOG_ACTUALIZACION;
  auto lanzado = e.lanzar("powershell.exe", argumentos_actualizador(script_envoltorio(log, script)));
  if (!lanzado) return fallo("No se pudo iniciar la actualización: " + lanzado.error());
  e.terminar(0);
  return {};
}

void limpiar_actualizacion(const Resultado<fs::path>& programa) {
  if (!programa) return;
  borrar(ruta_programa_antiguo(*programa));
}

}  // namespace duvanta
