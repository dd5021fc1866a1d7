/*
 * Holds the commands the page can call as plain data: a row gives the name, the arguments with
 * their types, the Hilo value it runs under and the handler. The handlers come from the included
 * headers and share one signature, so adding a command means declaring its handler there and
 * adding a row here.
 */
#include "aplicacion/comandos.hpp"
#include "aplicacion/comandos_actualizacion.hpp"
#include "aplicacion/comandos_navegadores.hpp"
#include "aplicacion/comandos_sesion.hpp"
#include "aplicacion/comandos_tarjetas.hpp"
#include "aplicacion/comandos_ventana.hpp"

namespace duvanta {
namespace {

using enum Hilo;
using enum TipoArgumento;

}  // namespace

// Built once, at the first call, which the language makes safe between threads; callers share the
// same table by reference. An argument typed texto_o_nulo admits null as a meaningful value: for
// "fijar_tema" it means following the system.
const std::vector<Comando>& tabla_comandos() {
  static const std::vector<Comando> tabla = {
      {"listar_tarjetas", {}, tarea, comando_listar_tarjetas},
      {"elegir_tarjeta", {{"cual", texto}, {"nombre", texto}}, principal, comando_elegir_tarjeta},
      {"elegir_navegador", {{"id", texto}}, principal, comando_elegir_navegador},
      {"aplicar", {}, tarea, comando_aplicar},
      {"preparar", {}, tarea, comando_preparar},
      {"iniciar", {{"abrir", booleano}}, tarea, comando_iniciar},
      {"cancelar_inicio", {}, principal, comando_cancelar_inicio},
      {"parar", {}, tarea, comando_parar},
      {"historial", {}, tarea, comando_historial},
      {"reabrir_firefox", {}, principal, comando_reabrir_firefox},
      {"estado", {}, principal, comando_estado},
      {"ip_publica", {}, tarea, comando_ip_publica},
      {"probar_conexion", {}, tarea, comando_probar_conexion},
      {"iconos_navegadores", {}, tarea, comando_iconos_navegadores},
      {"mostrar_ventana", {}, principal, comando_mostrar_ventana},
      {"bandeja_estado", {{"activo", booleano}, {"texto", texto}, {"navegador", texto_o_nulo}},
       principal, comando_bandeja_estado},
      {"fijar_tema", {{"tema", texto_o_nulo}}, principal, comando_fijar_tema},
      {"buscar_actualizacion", {}, tarea, comando_buscar_actualizacion},
      {"aplicar_actualizacion", {{"version", objeto}}, tarea, comando_aplicar_actualizacion},
  };
  return tabla;
}

}  // namespace duvanta
