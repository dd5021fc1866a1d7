#include "diagnostico/errores_red.hpp"

#include <string_view>
#include <utility>

namespace duvanta {

std::string error_red_en_espanol(const std::string& texto) {
  // The C library's texts (Linux) for the errors a connection or a lookup meets.
  static constexpr std::pair<std::string_view, std::string_view> TABLA[] = {
      {"Connection timed out", "no hubo respuesta a tiempo"},
      {"Connection refused", "el servidor rechazó la conexión"},
      {"Network is unreachable", "la red no está disponible"},
      {"No route to host", "no hay ruta hasta el servidor"},
      {"Host is down", "el servidor no responde"},
      {"Connection reset by peer", "el servidor cortó la conexión"},
      {"Software caused connection abort", "la conexión se interrumpió"},
      {"Broken pipe", "la conexión se cerró"},
      {"Network is down", "la red está apagada"},
      {"Cannot assign requested address", "la tarjeta ya no tiene esa dirección"},
      {"No such device", "la tarjeta ya no está"},
      {"Operation timed out", "no hubo respuesta a tiempo"},
      {"Resource temporarily unavailable", "no hubo respuesta a tiempo"},
      {"Name or service not known", "no se encontró el nombre"},
      {"Temporary failure in name resolution", "no se pudo resolver el nombre"},
  };
  for (const auto& [ingles, espanol] : TABLA)
    if (texto == ingles) return std::string(espanol);
  return texto;
}

}  // namespace duvanta
