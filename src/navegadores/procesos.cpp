#include <algorithm>
#include <cctype>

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

std::string minusculas_ascii(std::string_view texto) {
  std::string resultado(texto);
  std::ranges::transform(resultado, resultado.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return resultado;
}

bool es_proceso_hijo(std::string_view linea_comandos) {
  const std::string minusculas = minusculas_ascii(linea_comandos);
  return minusculas.find("-contentproc") != std::string::npos ||
         minusculas.find("--type=") != std::string::npos;
}

}  // namespace duvanta
