#include "actualizacion/actualizacion.hpp"

#include <chrono>
#include <system_error>

#include "actualizacion/archivos.hpp"
#include "actualizacion/firma.hpp"
#include "actualizacion/paquete_actualizacion.hpp"
#include "actualizacion/scripts_actualizacion.hpp"
#include "lib/constantes.hpp"
#include "lib/powershell.hpp"
#include "lib/version.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;

void borrar(const fs::path& ruta) {
  std::error_code ec;
  fs::remove(ruta, ec);
}

// A failed download leaves no file behind, also while a retry waits.
FinDescarga descargar(EntornoActualizacion& e, std::string_view url, const fs::path& destino,
                      std::chrono::seconds limite, uint64_t tope, std::function<void(int)> avance = {}) {
  if (!preparar_destino(destino)) return FinDescarga::fallida;
  FinDescarga fin;
  if (e.descargar) {
    fin = e.descargar({std::string(url), destino, limite, e.ajustes.prefijo_descarga, std::move(avance), tope});
  } else {
    const int segundos = static_cast<int>(limite.count());
    fin = ejecutar_powershell_estricto(e.ejecutor, script_descarga(url, destino, segundos)) ? FinDescarga::hecha
                                                                                          : FinDescarga::fallida;
  }
  if (fin != FinDescarga::hecha) borrar(destino);
  return fin;
}

std::string fuera_del_sitio(const EntornoActualizacion& e) {
  return "La dirección de descarga no es de " + e.ajustes.sitio + ".";
}

bool en_linux(const EntornoActualizacion& e) { return e.ajustes.plataforma == "linux"; }

// The downloaded file, read in blocks; each block also goes to `resumen`.
Fuente descarga_con_resumen(const EntornoActualizacion& e, const fs::path& descarga, Resumen256& resumen) {
  return [&e, descarga, &resumen](const Bloque& bloque) {
    return leer_descarga(descarga, e.tope_descarga, [&](std::string_view b) {
      resumen.agregar(b);
      return bloque(b);
    });
  };
}

bool firma_en_orden(const EntornoActualizacion& e, ClaseArchivo clase, const Version& v, const Archivo& archivo,
                    Resumen256& resumen) {
  const auto mensaje = mensaje_firmado_clase_de_resumen(e.ajustes.etiqueta, e.ajustes.plataforma, clase, v.version,
                                                        resumen.hex());
  return firma_valida_de(mensaje, archivo.firma_clase, e.ajustes.clave);
}

// Linux, installed copy: the installing step gets the record and the checked bytes on its
// standard input (never a path), checks them again as root and installs them.
Resultado<void> instalar_paquete(EntornoActualizacion& e, const Version& v, const fs::path& descarga) {
  if (!e.ejecutar_con_entrada) return fallo("No se pudo iniciar la actualización: no hay instalador.");
  std::vector<std::string> orden;
  if (!e.como_root) orden.push_back("pkexec");
  orden.push_back(e.ajustes.trabajador.string());
  orden.push_back(std::string(INTERRUPTOR_INSTALAR));
  const std::string registro = entrada_instalador(v, "");
  auto hecho = e.ejecutar_con_entrada(orden, [&](const Bloque& bloque) -> Resultado<void> {
    if (!bloque(registro)) return fallo("no se pudo escribir");
    return leer_descarga(descarga, e.tope_descarga, bloque);
  });
  if (!hecho) return fallo(hecho.error());
  return {};
}

// The new program file is written in full beside the old one from the download, its
// signature checked over exactly the bytes written, and only then renamed into place, so the
// program's path never holds a partial or unchecked file.
Resultado<void> cambiar_programa(EntornoActualizacion& e, const fs::path& programa, const fs::path& descarga,
                                 const Version& v, const Archivo& archivo) {
  fs::path nuevo = programa;
  nuevo += ".nuevo";
  std::error_code ec;
  fs::remove(nuevo, ec);
  auto permisos = fs::status(programa, ec).permissions();
  if (ec) permisos = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec;
  Resumen256 resumen;
  // A download that cannot be read says so in the system's words; a copy that fails is ours.
  bool leyendo = false, escribiendo = false;
  auto fuente = [&](const Bloque& bloque) {
    leyendo = true;
    return descarga_con_resumen(e, descarga, resumen)([&](std::string_view b) { return escribiendo = !bloque(b), !escribiendo; });
  };
  if (auto escrito = escribir_archivo_nuevo(nuevo, fuente, permisos); !escrito)
    return fallo(leyendo && !escribiendo ? escrito.error() : "No se pudo copiar la nueva versión: " + escrito.error());
  if (!firma_en_orden(e, ClaseArchivo::portable, v, archivo, resumen)) {
    borrar(nuevo);
    return fallo(std::string(TEXTO_FIRMA_INVALIDA));
  }
  e.avisar(std::string(AVISO_INSTALANDO));
  const fs::path antiguo = ruta_programa_antiguo(programa, e.ajustes.plataforma);
  fs::remove(antiguo, ec);
  fs::rename(programa, antiguo, ec);
  if (ec) {
    borrar(nuevo);
    return fallo("No se pudo reemplazar el programa: " + ec.message());
  }
  fs::rename(nuevo, programa, ec);
  if (ec) {
    borrar(nuevo);
    std::error_code ignorado;
    fs::rename(antiguo, programa, ignorado);
    return fallo("No se pudo copiar la nueva versión: " + ec.message());
  }
  return {};
}

}  // namespace

std::string texto_no_es_nueva(std::string_view ofrecida, std::string_view propia) {
  return "La versión " + std::string(ofrecida) + " no es más nueva que la que tienes (" +
         std::string(propia) + "): no se instaló.";
}

ClaseArchivo clase_de_copia(bool instalada) {
  return instalada ? ClaseArchivo::instalador : ClaseArchivo::portable;
}

// An unknown program path counts as a portable copy, as does an error while looking for the
// uninstaller.
bool copia_instalada(const Resultado<fs::path>& programa) {
  std::error_code ec;
  return programa && fs::exists(programa->parent_path() / NOMBRE_DESINSTALADOR, ec);
}

bool copia_instalada(const AjustesActualizacion& ajustes, const Resultado<fs::path>& programa) {
  // On Linux the paths are compared as written, with no links resolved, and an empty
  // programa_paquete matches nothing.
  if (ajustes.plataforma != "linux") return copia_instalada(programa);
  return programa && !ajustes.programa_paquete.empty() && *programa == ajustes.programa_paquete;
}

Resultado<std::optional<Version>> buscar_actualizacion(EntornoActualizacion& e) {
  const fs::path destino = e.carpeta_temporal / nombre_manifiesto(e.pid);
  const std::string& url = e.ajustes.url_version;
  if (descargar(e, url, destino, e.limite_manifiesto, e.tope_manifiesto) != FinDescarga::hecha) {
    e.reloj.dormir(std::chrono::seconds(3));
    if (descargar(e, url, destino, e.limite_manifiesto, e.tope_manifiesto) != FinDescarga::hecha)
      return fallo("No se pudo consultar " + e.ajustes.sitio + ". Revisa la conexión a internet.");
  }
  std::string texto;
  if (!leer_descarga(destino, e.tope_manifiesto, [&](std::string_view b) { return texto.append(b), true; }))
    texto.clear();
  borrar(destino);
  auto manifiesto = leer_manifiesto(texto);
  if (!manifiesto) return fallo("La respuesta de " + e.ajustes.sitio + " no es válida.");
  if (comparar_versiones(manifiesto->version, VERSION) > 0) return manifiesto;
  return std::optional<Version>();
}

Resultado<void> aplicar_actualizacion(EntornoActualizacion& e, const Version& v) {
  // The page hands the record back: whatever drives it must not bring back an older release.
  if (comparar_versiones(v.version, VERSION) <= 0) return fallo(texto_no_es_nueva(v.version, VERSION));
  if (auto parada = e.detener_sesion(); !parada) return fallo(parada.error());

  const auto programa = e.ruta_ejecutable();
  const bool instalado = copia_instalada(e.ajustes, programa);
  const ClaseArchivo clase = clase_de_copia(instalado);
  const Archivo& archivo = instalado ? v.instalador : v.portable;
  if (!url_del_sitio(archivo.url, e.ajustes.prefijo_descarga)) return fallo(fuera_del_sitio(e));

  const fs::path destino = e.carpeta_temporal / (en_linux(e) ? nombre_descarga_linux(v.version, instalado)
                                                             : nombre_descarga(v.version, instalado));
  const std::string descargando(AVISO_DESCARGANDO);
  e.avisar(descargando);
  int ultimo = -1;
  auto avance = [&](int porcentaje) {
    if (porcentaje == ultimo) return;
    ultimo = porcentaje;
    e.avisar(texto_avance(porcentaje));
  };
  switch (descargar(e, archivo.url, destino, e.limite_descarga, e.tope_descarga, avance)) {
    case FinDescarga::hecha: break;
    case FinDescarga::fuera_del_sitio: return fallo(fuera_del_sitio(e));
    case FinDescarga::fallida: return fallo(std::string(TEXTO_SIN_DESCARGA));
  }
  // Gone on every path that returns; the paths that end the process remove it first.
  struct Borrar {
    fs::path ruta;
    ~Borrar() {
      if (!ruta.empty()) borrar(ruta);
    }
  } borrar_descarga{destino};

  e.avisar(std::string(AVISO_VERIFICANDO));
  // Only the kind-bound signature counts: the older `firma` does not say which file it is
  // for. The file is read in blocks, never whole into memory; what is installed is checked
  // over exactly the bytes that are put in place (the installing step checks its own copy).
  if (!programa) return fallo(programa.error());
  if (!instalado) {
    if (auto cambiado = cambiar_programa(e, *programa, destino, v, archivo); !cambiado) return cambiado;
    borrar(destino);
    if (en_linux(e)) return lanzar_nueva(e, *programa);
    return lanzar_actualizador(e, script_actualizador_portable(e.pid, *programa));
  }
  // The installer the Windows updater runs is written afresh from the checked bytes.
  fs::path comprobado = destino;
  comprobado += ".comprobado";
  borrar(comprobado);
  Resumen256 resumen;
  Resultado<void> copiado;
  if (en_linux(e)) {
    copiado = leer_descarga(destino, e.tope_descarga, [&](std::string_view b) { return resumen.agregar(b), true; });
  } else {
    copiado = escribir_archivo_nuevo(comprobado, descarga_con_resumen(e, destino, resumen), fs::perms::owner_all);
  }
  if (!copiado) return fallo(copiado.error());
  if (!firma_en_orden(e, clase, v, archivo, resumen)) {
    borrar(comprobado);
    return fallo(std::string(TEXTO_FIRMA_INVALIDA));
  }
  e.avisar(std::string(AVISO_INSTALANDO));
  if (en_linux(e)) {
    if (auto hecho = instalar_paquete(e, v, destino); !hecho) return hecho;
    borrar(destino);
    return lanzar_nueva(e, *programa);
  }
  borrar(destino);
  std::error_code ec;
  fs::rename(comprobado, destino, ec);
  if (ec) {
    borrar(comprobado);
    return fallo("No se pudo copiar la nueva versión: " + ec.message());
  }
  borrar_descarga.ruta.clear();  // the updater runs it once this process has ended
  return lanzar_actualizador(e, script_actualizador_instalado(e.pid, destino, *programa));
}

Resultado<void> lanzar_nueva(EntornoActualizacion& e, const fs::path& programa) {
  auto orden = orden_relanzar(e.pid, programa);
  // The first element is the program to start and the rest its arguments, so orden must not be
  // empty.
  auto lanzado = e.lanzar(orden.front(), {orden.begin() + 1, orden.end()});
  if (!lanzado) return fallo("No se pudo iniciar la actualización: " + lanzado.error());
  // Reached only after a successful launch: if that fails, this process stays alive to report the
  // error.
  e.terminar(0);
  return {};
}

Resultado<void> lanzar_actualizador(EntornoActualizacion& e, const std::string& script) {
  const fs::path log = e.carpeta_temporal / NOMBRE_LOG_ACTUALIZACION;
  auto lanzado = e.lanzar("powershell.exe", argumentos_actualizador(script_envoltorio(log, script)));
  if (!lanzado) return fallo("No se pudo iniciar la actualización: " + lanzado.error());
  e.terminar(0);
  return {};
}

void limpiar_actualizacion(const Resultado<fs::path>& programa) {
  limpiar_actualizacion(programa, ajustes_de_compilacion().plataforma);
}

void limpiar_actualizacion(const Resultado<fs::path>& programa, std::string_view plataforma) {
  if (!programa) return;
  // With no old file there this does nothing, so calling it again does no harm.
  borrar(ruta_programa_antiguo(*programa, plataforma));
}

}  // namespace duvanta
