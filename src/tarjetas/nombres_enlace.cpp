/*
 * Vets the adapter names in the settings before anything acts on them, and words the refusals.
 * revisar_nombres applies the form test to all the names first and looks them up in the inventory
 * second, so a malformed name is an error even in the list whose unlisted names are merely
 * dropped. The input is never altered: the answer is an error or a trimmed copy.
 */
#include "tarjetas/nombres_enlace.hpp"

#include <algorithm>

#include "lib/utf8.hpp"

namespace duvanta {

bool nombre_enlace_valido(std::string_view nombre) {
  // The kernel's own limit is IFNAMSIZ (16) with the terminating NUL.
  if (nombre.empty() || nombre.size() > 15 || nombre == "." || nombre == ".." || nombre.front() == '-')
    return false;
  return std::ranges::none_of(nombre, [](char c) {
    // A string_view can carry a NUL in its middle, so it is tested like the other characters.
    return c == '/' || c == ':' || c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
  });
}

std::string texto_nombre_invalido(std::string_view nombre) {
  return "«" + utf8_con_reemplazo(nombre) +
         "» no es un nombre de tarjeta de red válido; no cambié nada.";
}

std::string texto_no_listada(std::string_view nombre) {
  return "«" + utf8_con_reemplazo(nombre) + "» no es una tarjeta de red física de este equipo; no cambié nada.";
}

Resultado<Config> revisar_nombres(const Config& config, const std::vector<std::string>& listadas) {
  // An empty browser or main adapter passes both checks; an empty entry in `ajustadas` is refused.
  for (const auto* nombre : {&config.tarjeta, &config.principal})
    if (!nombre->empty() && !nombre_enlace_valido(*nombre)) return fallo(texto_nombre_invalido(*nombre));
  for (const auto& nombre : config.ajustadas)
    if (!nombre_enlace_valido(nombre)) return fallo(texto_nombre_invalido(nombre));
  auto listada = [&](const std::string& nombre) { return std::ranges::find(listadas, nombre) != listadas.end(); };
  for (const auto* nombre : {&config.tarjeta, &config.principal})
    if (!nombre->empty() && !listada(*nombre)) return fallo(texto_no_listada(*nombre));
  Config revisada = config;
  // With eth0 listed and `ajustadas` holding eth0 and usb1, the copy keeps just eth0.
  std::erase_if(revisada.ajustadas, [&](const std::string& nombre) { return !listada(nombre); });
  return revisada;
}

}  // namespace duvanta
