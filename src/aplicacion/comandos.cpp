/*
 * Takes a page command from its name to its answer: look it up in the table, check the arguments
 * against its declared list, run the handler. despachar does all of it in one call. A caller that
 * must choose the thread first calls buscar_comando, looks at the command's `hilo`, and then calls
 * ejecutar_comando. Failures on the way come back as error texts for the user.
 */
#include "aplicacion/comandos.hpp"

#include <algorithm>
#include <exception>

namespace duvanta {
namespace {

bool tipo_correcto(const nlohmann::ordered_json& valor, TipoArgumento tipo) {
  switch (tipo) {
    case TipoArgumento::texto:
      return valor.is_string();
    case TipoArgumento::booleano:
      return valor.is_boolean();
    case TipoArgumento::texto_o_nulo:
      return valor.is_string() || valor.is_null();
    case TipoArgumento::objeto:
      return valor.is_object();
  }
  // Reached only by a value outside the enumeration, which then matches no JSON type.
  return false;
}

std::string_view nombre_tipo(TipoArgumento tipo) {
  switch (tipo) {
    case TipoArgumento::texto:
      return "un texto";
    case TipoArgumento::booleano:
      return "verdadero o falso";
    case TipoArgumento::texto_o_nulo:
      return "un texto o null";
    case TipoArgumento::objeto:
      return "un objeto";
  }
  return "";
}

Resultado<void> revisar_argumentos(const Comando& comando, const nlohmann::ordered_json& argumentos) {
  // A command without arguments accepts a missing object (null) too.
  if (argumentos.is_null() && comando.argumentos.empty()) return {};
  if (!argumentos.is_object())
    return fallo("Los argumentos del comando «" + comando.nombre + "» deben ser un objeto JSON.");
  // Only declared arguments are looked at; an extra member is not an error and reaches the handler
  // as it came.
  for (const auto& arg : comando.argumentos) {
    auto it = argumentos.find(arg.nombre);
    // Presence is checked before type, so a texto_o_nulo argument must be sent as an explicit
    // null; leaving it out is an error.
    if (it == argumentos.end())
      return fallo("Falta el argumento «" + arg.nombre + "» del comando «" + comando.nombre + "».");
    if (!tipo_correcto(*it, arg.tipo))
      return fallo("El argumento «" + arg.nombre + "» del comando «" + comando.nombre +
                   "» debe ser " + std::string(nombre_tipo(arg.tipo)) + ".");
  }
  return {};
}

}  // namespace

Resultado<const Comando*> buscar_comando(std::string_view nombre) {
  const auto& tabla = tabla_comandos();
  auto it = std::ranges::find(tabla, nombre, &Comando::nombre);
  if (it == tabla.end()) return fallo("Comando desconocido: «" + std::string(nombre) + "».");
  // Points at the element inside the table, so it holds only as long as the table is not changed.
  return &*it;
}

Resultado<nlohmann::ordered_json> ejecutar_comando(const Comando& comando, Contexto& contexto,
                                           const nlohmann::ordered_json& argumentos) {
  if (auto revisados = revisar_argumentos(comando, argumentos); !revisados)
    return fallo(revisados.error());
  try {
    // A missing object was accepted for a command without arguments; the handler gets {} in its
    // place and can count on an object.
    return comando.manejador(contexto, argumentos.is_null() ? nlohmann::ordered_json::object() : argumentos);
  } catch (const std::exception& e) {
    return fallo("La tarea «" + comando.nombre + "» terminó de forma inesperada: " + e.what());
  } catch (...) {
    // For thrown values that do not derive from std::exception and so carry no text to add.
    return fallo("La tarea «" + comando.nombre + "» terminó de forma inesperada.");
  }
}

Resultado<nlohmann::ordered_json> despachar(std::string_view nombre, Contexto& contexto,
                                    const nlohmann::ordered_json& argumentos) {
  auto comando = buscar_comando(nombre);
  if (!comando) return fallo(comando.error());
  return ejecutar_comando(**comando, contexto, argumentos);
}

}  // namespace duvanta
