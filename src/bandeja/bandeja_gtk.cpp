/*
 * Shows the tray icon and its menu through GTK and AppIndicator. Bandeja::crear writes the icons
 * to a temporary folder, builds the menu and attaches it to the indicator; fijar and fijar_menu
 * then change the icon, title and labels in place, and the destructor takes everything down. A
 * click on an item reaches elegir_item_bandeja with the item's id. The items hold a plain pointer
 * to the shell, which therefore has to outlive the menu.
 */
#include "bandeja/bandeja_gtk.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "bandeja/comun/bandeja.hpp"

namespace duvanta {
namespace {


// AppIndicator takes icons by name from a folder: put the packaged images in a private one.
Resultado<std::string> escribir_iconos() {
  GError* error = nullptr;
  // GLib replaces the XXXXXX with characters that make the name unique and returns a string the
  // caller must free, hence the copy before g_free.
  char* carpeta = g_dir_make_tmp("duvanta-bandeja-XXXXXX", &error);
  if (!carpeta) {
    std::string texto = error->message;
    g_error_free(error);
    return fallo(texto);
  }
  std::string ruta = carpeta;
  g_free(carpeta);
  for (auto estado : {EstadoBandeja::detenido, EstadoBandeja::activo, EstadoBandeja::sin_salida}) {
    const std::string archivo = std::string(icono_bandeja(estado)) + ".png";
    GBytes* datos = g_resources_lookup_data(("/duvanta/ui/" + archivo).c_str(),
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!datos) {
      std::string texto = error->message;
      g_error_free(error);
      return fallo(texto);
    }
    gsize largo = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(datos, &largo));
    const bool escrito =
        g_file_set_contents((ruta + "/" + archivo).c_str(), bytes, static_cast<gssize>(largo), &error);
    // The bytes belong to datos, so it is released only after the file has been written.
    g_bytes_unref(datos);
    if (!escrito) {
      std::string texto = error->message;
      g_error_free(error);
      return fallo(texto);
    }
  }
  return ruta;
}

// What one menu item needs when clicked. The signal connection owns it, and GLib calls
// borrar_eleccion when that connection goes away.
struct Eleccion {
  Shell* shell;
  std::string id;
};

void al_activar(GtkMenuItem*, gpointer datos) {
  auto* e = static_cast<Eleccion*>(datos);
  elegir_item_bandeja(e->id, *e->shell);
}

void borrar_eleccion(gpointer datos, GClosure*) { delete static_cast<Eleccion*>(datos); }

void al_cambiar_conexion(AppIndicator*, gboolean conectada, gpointer datos) {
  *static_cast<bool*>(datos) = conectada;
}

}  // namespace

Resultado<std::unique_ptr<Bandeja>> Bandeja::crear(Shell& shell) {
  // Held by the pointer from the start, so a return halfway runs the destructor, which checks each
  // piece before releasing it.
  std::unique_ptr<Bandeja> b(new Bandeja());
  auto carpeta = escribir_iconos();
  if (!carpeta) return fallo(carpeta.error());
  b->carpeta_iconos_ = *carpeta;

  b->menu_ = gtk_menu_new();
  // A new widget carries a floating reference; sinking it makes it this object's own, given back
  // in the destructor.
  g_object_ref_sink(b->menu_);
  GtkWidget* abrir = nullptr;
  for (const auto& item : menu_bandeja()) {
    // An entry without an id is a separator: it gets no handler.
    GtkWidget* w = item.id.empty() ? gtk_separator_menu_item_new()
                                   : gtk_menu_item_new_with_label(item.texto.c_str());
    gtk_widget_set_sensitive(w, item.activo);
    if (!item.id.empty())
      g_signal_connect_data(w, "activate", G_CALLBACK(al_activar), new Eleccion{&shell, item.id},
                            borrar_eleccion, GConnectFlags(0));
    // These two are borrowed from the menu, which owns its items; fijar_menu relies on
    // menu_bandeja having both ids.
    if (item.id == "boton") b->boton_ = w;
    if (item.id == "navegador") b->navegador_ = w;
    if (item.id == "abrir") abrir = w;
    gtk_menu_shell_append(GTK_MENU_SHELL(b->menu_), w);
  }
  gtk_widget_show_all(b->menu_);

  // The icon is named without its extension and looked up in the folder, where escribir_iconos
  // stored the same name with ".png".
  b->indicador_ = app_indicator_new_with_path(std::string(ID_BANDEJA).c_str(), std::string(icono_bandeja(EstadoBandeja::detenido)).c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                              b->carpeta_iconos_.c_str());
  if (!b->indicador_) return fallo("no se pudo crear el icono");
  // The handler writes through this address, so the object must stay where it is while connected.
  g_signal_connect(b->indicador_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(al_cambiar_conexion), &b->conectada_);
  app_indicator_set_title(b->indicador_, std::string(TOOLTIP_INICIAL).c_str());
  app_indicator_set_icon_full(b->indicador_, std::string(icono_bandeja(EstadoBandeja::detenido)).c_str(),
                              std::string(TOOLTIP_INICIAL).c_str());
  app_indicator_set_menu(b->indicador_, GTK_MENU(b->menu_));
  // A middle click on the icon acts as a click on the "abrir" item.
  app_indicator_set_secondary_activate_target(b->indicador_, abrir);
  // An indicator starts passive, that is hidden, so it appears only now, with its icon, title and
  // menu in place.
  app_indicator_set_status(b->indicador_, APP_INDICATOR_STATUS_ACTIVE);
  return b;
}

Bandeja::~Bandeja() {
  if (indicador_) {
    // Disconnected first: if something else still holds the indicator after the unref, it can no
    // longer write into a destroyed object.
    g_signal_handlers_disconnect_by_data(indicador_, &conectada_);
    app_indicator_set_status(indicador_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicador_);
  }
  if (menu_) g_object_unref(menu_);
  if (!carpeta_iconos_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(carpeta_iconos_, ec);
  }
}

void Bandeja::fijar(EstadoBandeja estado, const std::string& tooltip) {
  app_indicator_set_icon_full(indicador_, std::string(icono_bandeja(estado)).c_str(), tooltip.c_str());
  // AppIndicator has no tooltip of its own; hosts show the title there.
  app_indicator_set_title(indicador_, tooltip.c_str());
}

void Bandeja::fijar_menu(const std::string& texto_boton, const std::string& texto_navegador,
                         bool navegador_activo) {
  // Only the label changes; the item keeps its handler and id, so a click sends "boton" whatever
  // the text says.
  gtk_menu_item_set_label(GTK_MENU_ITEM(boton_), texto_boton.c_str());
  gtk_menu_item_set_label(GTK_MENU_ITEM(navegador_), texto_navegador.c_str());
  gtk_widget_set_sensitive(navegador_, navegador_activo);
}

}  // namespace duvanta
