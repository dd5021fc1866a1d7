#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/config.hpp"
#include "lib/modo.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// What the program asks of the elevated worker: one mode, on the choices it holds.
struct PeticionTrabajador {
  Modo modo = Modo::ajustar;
  Config config;

  bool operator==(const PeticionTrabajador&) const = default;
};

// What the worker did: the adapters it gave fixed metrics (none after "apagar").
struct RespuestaTrabajador {
  std::vector<std::string> ajustadas;

  bool operator==(const RespuestaTrabajador&) const = default;
};

// The largest request the worker reads.
inline constexpr size_t LIMITE_PETICION = 1 << 16;

// One line the worker writes before it waits for another user's run to end.
inline constexpr std::string_view AVISO_ESPERA = "{\"esperando\":true}";

// The consent was refused or the elevated set-up failed.
inline constexpr std::string_view TEXTO_SIN_PERMISO =
    "No se dio el permiso de administrador: sin él la app no puede encender ni apagar la tarjeta.";
inline constexpr std::string_view TEXTO_PETICION_INVALIDA =
    "El cambio de tarjetas recibió una petición que no es válida, así que no cambió nada.";
inline constexpr std::string_view TEXTO_OTRA_CORRIDA =
    "Otro cambio de tarjetas de este equipo (quizá de otro usuario) sigue en curso. Prueba de nuevo en un "
    "momento.";
inline constexpr std::string_view TEXTO_SIN_TERMINAR = "El cambio de tarjetas no terminó a tiempo.";
inline constexpr std::string_view TEXTO_SIN_RESPUESTA = "El cambio de tarjetas terminó sin decir qué hizo.";
std::string texto_detenido(int senal);

// One line of JSON each: {"modo":…,"config":{…}}; {"ajustadas":[…]} or {"error":"…"}.
std::string codificar_peticion_trabajador(const PeticionTrabajador& peticion);
// Strict: a complete object with exactly a known mode and valid settings, else nullopt.
std::optional<PeticionTrabajador> decodificar_peticion_trabajador(std::string_view texto);
std::string codificar_respuesta_trabajador(const Resultado<RespuestaTrabajador>& respuesta);
// The answer in the last line of `salida`; nullopt when there is none.
std::optional<Resultado<RespuestaTrabajador>> decodificar_respuesta_trabajador(std::string_view salida);

}  // namespace duvanta
