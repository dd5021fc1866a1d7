/*
 * Recognises the processes of browsers started with this program's own profiles and closes them.
 * The profile paths are built with the same helpers that the launch uses, so they can be compared
 * as exact text with a process's arguments. Closing works only through the callbacks and clock it
 * is given.
 */
#include <algorithm>
#include <cctype>

#include "lib/texto.hpp"
#include "navegadores/catalogo.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

void cerrar_en_dos_pasos(const std::function<std::vector<ProcesoPerfil>()>& escanear,
                         const std::function<void(uint32_t)>& pedir,
                         const std::function<void(uint32_t)>& forzar, Reloj& reloj) {
  for (const auto& proceso : escanear())
    if (!proceso.es_hijo) pedir(proceso.pid);

  // With a 400 ms step and a 6000 ms limit there are at most 15 scans in this loop, fewer when
  // scanning itself takes time. One step is slept even if nothing was running.
  const auto limite = reloj.ahora() + PLAZO_CIERRE;
  while (reloj.ahora() < limite) {
    reloj.dormir(PASO_CIERRE);
    if (escanear().empty()) return;
  }
  // The last scan above may be stale by now.
  for (const auto& proceso : escanear()) forzar(proceso.pid);
}

bool es_proceso_hijo(std::string_view linea_comandos) {
  const std::string texto = minusculas(linea_comandos);
  return texto.find("-contentproc") != std::string::npos ||
         texto.find("--type=") != std::string::npos;
}

std::vector<std::string> rutas_de_perfiles(const std::filesystem::path& ajustes) {
  std::vector<std::string> rutas;
  for (const auto& conocido : CATALOGO_NAVEGADORES)
    rutas.push_back(texto_ruta(carpeta_perfil(ajustes, conocido.nombre)));
  return rutas;
}

bool lleva_perfil(std::span<const std::string> argumentos, const std::vector<std::string>& rutas,
                  bool sin_mayusculas) {
  // Paths and arguments go through the same conversion; lowering only one side would make matches
  // fail.
  auto comparable = [&](std::string_view texto) { return sin_mayusculas ? minusculas(texto) : std::string(texto); };
  std::vector<std::string> buscadas;
  for (const auto& ruta : rutas) buscadas.push_back(comparable(ruta));
  auto es_ruta = [&](std::string_view texto) { return std::ranges::find(buscadas, texto) != buscadas.end(); };
  constexpr std::string_view DATOS = "--user-data-dir=";
  for (size_t i = 0; i < argumentos.size(); ++i) {
    const std::string argumento = comparable(argumentos[i]);
    // "-profile" as the last argument has no value after it, and the index check keeps the read
    // inside the span.
    if (argumento == "-profile" && i + 1 < argumentos.size() && es_ruta(comparable(argumentos[i + 1]))) return true;
    if (argumento.starts_with(DATOS) && es_ruta(std::string_view(argumento).substr(DATOS.size()))) return true;
  }
  return false;
}

}  // namespace duvanta
