#include "aplicacion/comandos.hpp"
#include "aplicacion/comandos_actualizacion.hpp"
#include "aplicacion/comandos_navegadores.hpp"
#include "aplicacion/comandos_tarjetas.hpp"
#include "aplicacion/comandos_ventana.hpp"
#include "lib/constantes.hpp"

namespace duvanta {
namespace {

// Commands whose area is not built yet.
Resultado<nlohmann::json> no_disponible(Contexto&, const nlohmann::json&) {
  return fallo(std::string(TEXTO_NO_DISPONIBLE));
}

using enum Hilo;
using enum TipoArgumento;

}  // namespace

const std::vector<Comando>& tabla_comandos() {
  static const std::vector<Comando> tabla = {
      {"listar_tarjetas", {}, tarea, comando_listar_tarjetas},
      {"elegir_tarjeta", {{"cual", texto}, {"nombre", texto}}, principal, comando_elegir_tarjeta},
      {"elegir_navegador", {{"id", texto}}, principal, comando_elegir_navegador},
      {"aplicar", {}, tarea, comando_aplicar},
      {"preparar", {}, tarea, comando_preparar},
      {"iniciar", {{"abrir", booleano}}, tarea, no_disponible},
      {"parar", {}, tarea, no_disponible},
      {"reabrir_firefox", {}, principal, no_disponible},
      {"estado", {}, principal, no_disponible},
      {"ip_publica", {}, tarea, no_disponible},
      {"probar_conexion", {}, tarea, no_disponible},
      {"iconos_navegadores", {}, tarea, comando_iconos_navegadores},
      {"mostrar_ventana", {}, principal, comando_mostrar_ventana},
      {"bandeja_estado", {{"activo", booleano}, {"texto", texto}, {"navegador", texto_o_nulo}},
       principal, comando_bandeja_estado},
      {"buscar_actualizacion", {}, tarea, comando_buscar_actualizacion},
      {"aplicar_actualizacion", {{"version", objeto}}, tarea, comando_aplicar_actualizacion},
  };
  return tabla;
}

}  // namespace duvanta
