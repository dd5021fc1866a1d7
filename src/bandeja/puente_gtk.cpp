/*
 * Carries calls between the page and Puente. The page posts a string on the duvanta channel,
 * al_recibir passes it to Puente with a callback, and that callback resolves the page's pending
 * reply, possibly after al_recibir has returned. In the other direction emitir_evento runs a short
 * script in the view. The signal holds a bare pointer to the Puente, which must outlive the
 * connection.
 */
#include "bandeja/puente_gtk.hpp"

#include <memory>

#include "bandeja/comun/pagina.hpp"

namespace duvanta {
namespace {

constexpr const char* CANAL = "duvanta";

gboolean al_recibir(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                    gpointer datos) {
  auto& puente = *static_cast<Puente*>(datos);
  // A value that is not a string is passed on as an empty message.
  char* texto = jsc_value_is_string(valor) ? jsc_value_to_string(valor) : nullptr;
  std::string mensaje = texto ? texto : "";
  g_free(texto);
  // The reply is kept until the answer comes back to the main loop, then released there.
  std::shared_ptr<WebKitScriptMessageReply> pendiente(webkit_script_message_reply_ref(reply),
                                                      webkit_script_message_reply_unref);
  JSCContext* contexto = jsc_value_get_context(valor);
  // The getter lends the context without a reference, so one is taken for the later answer.
  g_object_ref(contexto);
  std::shared_ptr<JSCContext> ctx(contexto, g_object_unref);
  puente.recibir(mensaje, [pendiente, ctx](const std::string& respuesta) {
    JSCValue* v = jsc_value_new_string(ctx.get(), respuesta.c_str());
    webkit_script_message_reply_return_value(pendiente.get(), v);
    g_object_unref(v);
  });
  return TRUE;
}

}  // namespace

void conectar_puente(WebKitUserContentManager* contenido, Puente& puente) {
  // Connected before the channel is registered, so no message can arrive without a handler.
  g_signal_connect(contenido, "script-message-with-reply-received::duvanta", G_CALLBACK(al_recibir),
                   &puente);
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, CANAL, nullptr);

  GBytes* js = g_resources_lookup_data("/duvanta/shell/puente.js", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  std::string codigo(static_cast<const char*>(g_bytes_get_data(js, nullptr)), g_bytes_get_size(js));
  g_bytes_unref(js);
  // Only our own page, top frame, gets the bridge.
  const std::string origen = std::string(ESQUEMA_PAGINA) + "://*/*";
  const char* permitidas[] = {origen.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      codigo.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      permitidas, nullptr);
  webkit_user_content_manager_add_script(contenido, script);
  webkit_user_script_unref(script);
}

void emitir_evento(WebKitWebView* vista, const std::string& evento, const nlohmann::ordered_json& carga) {
  const auto args = nlohmann::ordered_json::array({evento, carga});
  // The guard skips pages without listeners; event "x" with {"a":1} becomes
  // __duvantaEvento(...["x",{"a":1}]).
  const std::string script =
      "window.__duvantaEvento && window.__duvantaEvento(..." +
      args.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(vista, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace duvanta
