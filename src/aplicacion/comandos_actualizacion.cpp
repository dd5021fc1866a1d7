/*
 * Connects the page's update commands to the update engine. Each command builds a new
 * EntornoActualizacion from the context, and the engine reaches the window, the session and the
 * process through the callbacks in it. A search hands the found version to the page as a JSON
 * record; applying takes such a record back, parses it again and passes it to the engine.
 */
#include "aplicacion/comandos_actualizacion.hpp"

#include <cstdlib>
#include <system_error>

#include "actualizacion/archivos.hpp"
#include "actualizacion/sistema_actualizacion.hpp"
#include "aplicacion/historial.hpp"
#include "aplicacion/sesion.hpp"

namespace duvanta {

// The callbacks capture ctx and the runner by reference, so both must outlive the returned value.
Resultado<EntornoActualizacion> entorno_actualizacion(Contexto& ctx) {
  auto temporal = carpeta_de_descargas();
  if (!temporal) return fallo(temporal.error());
  Ejecutor& ejecutor = ejecutor_real();
  const auto instalacion = instalacion_del_sistema();
  return EntornoActualizacion{
      .ajustes = ajustes_de_compilacion(),
      .ejecutor = ejecutor,
      .reloj = ctx.reloj,
      .carpeta_temporal = *temporal,
      .pid = pid_propio(),
      .ruta_ejecutable = [&ctx] { return ctx.sistema.ruta_ejecutable(); },
      .avisar = [&ctx](const std::string& texto) { ctx.shell.emitir("avance-actualizacion", texto); },
      .detener_sesion = [&ctx] { return parar_y_anotar(ctx, Apagado::siempre); },
      .lanzar = [&ejecutor](const std::string& programa, const std::vector<std::string>& args) {
        return ejecutor.lanzar_oculto(programa, args);
      },
      // At once, from this worker: the session is already stopped, and the window's own
      // clean-up must not run.
      .terminar = [](int codigo) { std::_Exit(codigo); },
      .descargar = descarga_del_sistema(),
      .ejecutar_con_entrada = instalacion.ejecutar_con_entrada,
      .como_root = instalacion.como_root,
  };
}

Resultado<nlohmann::ordered_json> buscar_y_avisar(EntornoActualizacion& entorno, Shell& shell) {
  auto nueva = buscar_actualizacion(entorno);
  if (!nueva) return fallo(nueva.error());
  // Two layers: a failed search is the outer error, handled above, while an empty optional means
  // nothing newer and answers null without a notification.
  if (!*nueva) return nlohmann::ordered_json(nullptr);
  const std::string& v = (*nueva)->version;
  shell.notificar("Hay una versión nueva de Duvanta",
                  "La versión " + v + " está lista: instálala con «Actualizar a " + v + "» en la ventana.");
  return nlohmann::ordered_json(version_a_json(**nueva));
}

Resultado<nlohmann::ordered_json> comando_buscar_actualizacion(Contexto& ctx, const nlohmann::ordered_json&) {
  auto entorno = entorno_actualizacion(ctx);
  if (!entorno) return fallo(entorno.error());
  return buscar_y_avisar(*entorno, ctx.shell);
}

Resultado<nlohmann::ordered_json> comando_aplicar_actualizacion(Contexto& ctx, const nlohmann::ordered_json& args) {
  // Parsed before the surroundings are built, so a malformed record is refused without preparing
  // the download folder.
  auto version = version_desde_json(args.at("version"));
  if (!version)
    return fallo("El argumento «version» del comando «aplicar_actualizacion» no es una versión válida.");
  auto entorno = entorno_actualizacion(ctx);
  if (!entorno) return fallo(entorno.error());
  auto aplicada = aplicar_actualizacion(*entorno, *version);
  if (!aplicada) return fallo(aplicada.error());
  // Reached only when the engine returns: if it calls terminar, _Exit ends the process and the
  // page gets no answer.
  return nlohmann::ordered_json(nullptr);
}

}  // namespace duvanta
