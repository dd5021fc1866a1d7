/*
 * Hands jobs from any thread to the GTK main loop, where each runs once and is then deleted.
 */
#include "bandeja/bucle_gtk.hpp"

#include <glib.h>

#include <thread>

namespace duvanta {
namespace {

std::thread::id hilo_principal;

using Trabajo = std::function<void()>;

gboolean correr(gpointer datos) {
  (*static_cast<Trabajo*>(datos))();
  return G_SOURCE_REMOVE;
}

void borrar(gpointer datos) { delete static_cast<Trabajo*>(datos); }

}  // namespace

void fijar_hilo_principal() { hilo_principal = std::this_thread::get_id(); }

void encolar_principal(std::function<void()> f) {
  GSource* fuente = g_idle_source_new();
  // Idle sources normally wait behind redrawing; this priority puts jobs level with ordinary
  // events.
  g_source_set_priority(fuente, G_PRIORITY_DEFAULT);
  g_source_set_callback(fuente, correr, new Trabajo(std::move(f)), borrar);
  g_source_attach(fuente, nullptr);
  g_source_unref(fuente);
}

void en_principal(std::function<void()> f) {
  // Until `fijar_hilo_principal` has run, no thread matches and each job is queued.
  if (std::this_thread::get_id() == hilo_principal)
    f();
  else
    encolar_principal(std::move(f));
}

}  // namespace duvanta
