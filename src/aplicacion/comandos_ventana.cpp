/*
 * Turns the page's window commands into calls on the shell: showing the window, updating the tray
 * with its menu, and setting the theme. The handlers keep no state of their own and answer null on
 * success.
 */
#include "aplicacion/comandos_ventana.hpp"

namespace duvanta {
namespace {

// Null selects the system's theme. The comparison is exact, so "Dark" or a number gives the error.
Resultado<Tema> leer_tema(const nlohmann::ordered_json& valor) {
  if (valor.is_null()) return Tema::sistema;
  if (valor == "dark") return Tema::oscuro;
  if (valor == "light") return Tema::claro;
  return fallo("Tema desconocido: debe ser \"dark\", \"light\" o null.");
}

}  // namespace

Resultado<nlohmann::ordered_json> comando_mostrar_ventana(Contexto& contexto, const nlohmann::ordered_json&) {
  contexto.shell.mostrar_ventana();
  return nullptr;
}

Resultado<nlohmann::ordered_json> comando_bandeja_estado(Contexto& contexto, const nlohmann::ordered_json& args) {
  const bool activo = args.at("activo").get<bool>();
  const auto& navegador = args.at("navegador");
  const std::string nombre = navegador.is_null() ? "el navegador" : navegador.get<std::string>();
  // A page that does not say `salida` has its way out.
  const auto salida = args.find("salida");
  // The is_boolean test must precede get<bool>, which throws on another type; a null `salida`
  // therefore counts as having a way out.
  const bool sin_salida = activo && salida != args.end() && salida->is_boolean() && !salida->get<bool>();
  // Being stopped wins: activo=false with salida=false gives detenido, and activo=true with
  // salida=false gives sin_salida.
  const EstadoBandeja estado = !activo ? EstadoBandeja::detenido : sin_salida ? EstadoBandeja::sin_salida : EstadoBandeja::activo;
  contexto.shell.fijar_bandeja(estado, "Duvanta · " + args.at("texto").get<std::string>());
  contexto.shell.fijar_menu(activo ? "Parar" : "Iniciar", "Abrir " + nombre, activo);
  return nullptr;
}

}  // namespace duvanta

namespace duvanta {

Resultado<nlohmann::ordered_json> comando_fijar_tema(Contexto& contexto, const nlohmann::ordered_json& args) {
  auto tema = leer_tema(args.at("tema"));
  // Returns before the shell is called, so an unknown value leaves the current theme in place.
  if (!tema) return fallo(tema.error());
  contexto.shell.fijar_tema(*tema);
  return nullptr;
}

}  // namespace duvanta
