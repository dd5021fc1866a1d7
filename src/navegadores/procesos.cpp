#include <algorithm>
#include <cctype>

#include "lib/texto.hpp"
#include "navegadores/procesos.hpp"

namespace duvanta {

void cerrar_en_dos_pasos(const std::function<std::vector<ProcesoPerfil>()>& escanear,
                         const std::function<void(uint32_t)>& pedir,
                         const std::function<void(uint32_t)>& forzar, Reloj& reloj) {
  for (const auto& proceso : escanear())
    if (!proceso.es_hijo) pedir(proceso.pid);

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

}  // namespace duvanta
