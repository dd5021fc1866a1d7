// The page's command bridge, with a command table of its own. Whatever the page sends, on the
// window's main loop, every message gets exactly one answer, {"ok": value} or {"error": text},
// valid JSON with no raw control bytes; a known command's answer is its handler's (the
// arguments checked first, a thrown error reported), an unknown one's names it, anything else
// is refused in one text. The WebView2 envelope either drops the text or answers it under the
// very id it came with.
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bandeja/comun/mensajes_webview2.hpp"
#include "bandeja/comun/puente.hpp"
#include "lib/utf8.hpp"

using namespace duvanta;
using nlohmann::ordered_json;

namespace duvanta {

const std::vector<Comando>& tabla_comandos() {
  static const std::vector<Comando> tabla = {
      {"eco", {}, Hilo::principal, [](Contexto&, const ordered_json& a) -> Resultado<ordered_json> { return a; }},
      {"eco_tarea", {}, Hilo::tarea, [](Contexto&, const ordered_json& a) -> Resultado<ordered_json> { return a; }},
      {"tipos",
       {{"t", TipoArgumento::texto}, {"b", TipoArgumento::booleano}, {"n", TipoArgumento::texto_o_nulo},
        {"o", TipoArgumento::objeto}},
       Hilo::tarea,
       [](Contexto&, const ordered_json& a) -> Resultado<ordered_json> { return a; }},
      {"falla", {{"t", TipoArgumento::texto}}, Hilo::principal,
       [](Contexto&, const ordered_json& a) -> Resultado<ordered_json> {
         return fallo(a["t"].get<std::string>() + "\xFF");
       }},
      {"lanza", {}, Hilo::tarea,
       [](Contexto&, const ordered_json& a) -> Resultado<ordered_json> { throw std::runtime_error(a.dump()); }},
  };
  return tabla;
}

}  // namespace duvanta

namespace {

// The main loop: jobs handed over by the workers, run on the fuzzing thread.
std::mutex m;
std::condition_variable cv;
std::deque<std::function<void()>> cola;

void al_principal(std::function<void()> trabajo) {
  std::lock_guard g(m);
  cola.push_back(std::move(trabajo));
  cv.notify_one();
}

// The test commands never touch the context.
template <class T>
T& nada() {
  alignas(T) static unsigned char sitio[sizeof(T)];
  return *reinterpret_cast<T*>(sitio);
}
Contexto contexto{nada<Sistema>(), nada<Ajustes>(), nada<EstadoCompartido>(), nada<Shell>(), nada<Reloj>()};
ColaTrabajos trabajos(4, std::chrono::seconds(30));
Puente puente(contexto, trabajos, al_principal);

ordered_json error(const std::string& texto) { return {{"error", texto}}; }

// What the page must get back for `mensaje`, from the table's own rules.
ordered_json esperada(std::string_view mensaje) {
  const auto p = ordered_json::parse(mensaje, nullptr, false);
  if (!p.is_object() || !p.contains("comando") || !p["comando"].is_string())
    return error("Mensaje del puente no válido.");
  const std::string nombre = p["comando"];
  ordered_json args = p.contains("args") ? p["args"] : ordered_json();
  const bool objeto = args.is_object();
  if (nombre == "eco" || nombre == "eco_tarea" || nombre == "lanza") {
    if (!objeto && !args.is_null())
      return error("Los argumentos del comando «" + nombre + "» deben ser un objeto JSON.");
    if (args.is_null()) args = ordered_json::object();
    if (nombre == "lanza") return error("La tarea «lanza» terminó de forma inesperada: " + args.dump());
    return {{"ok", args}};
  }
  if (nombre == "tipos" || nombre == "falla") {
    if (!objeto) return error("Los argumentos del comando «" + nombre + "» deben ser un objeto JSON.");
    struct Regla {
      const char* nombre;
      const char* tipo;
      bool (*vale)(const ordered_json&);
    };
    static const Regla tipos[] = {
        {"t", "un texto", [](const ordered_json& v) { return v.is_string(); }},
        {"b", "verdadero o falso", [](const ordered_json& v) { return v.is_boolean(); }},
        {"n", "un texto o null", [](const ordered_json& v) { return v.is_string() || v.is_null(); }},
        {"o", "un objeto", [](const ordered_json& v) { return v.is_object(); }},
    };
    for (const auto& r : tipos) {
      if (nombre == "falla" && r.nombre != std::string_view("t")) break;
      if (!args.contains(r.nombre))
        return error("Falta el argumento «" + std::string(r.nombre) + "» del comando «" + nombre + "».");
      if (!r.vale(args[r.nombre]))
        return error("El argumento «" + std::string(r.nombre) + "» del comando «" + nombre + "» debe ser " +
                     r.tipo + ".");
    }
    if (nombre == "falla") return error(utf8_con_reemplazo(args["t"].get<std::string>() + "\xFF"));
    return {{"ok", args}};
  }
  return error("Comando desconocido: «" + nombre + "».");
}

// Sends `mensaje` as the main loop does and waits for its one answer.
std::string enviar(std::string_view mensaje) {
  std::vector<std::string> respuestas;
  puente.recibir(mensaje, [&](const std::string& r) { respuestas.push_back(r); });
  if (respuestas.empty()) {
    std::unique_lock g(m);
    cv.wait(g, [] { return !cola.empty(); });
    auto trabajo = std::move(cola.front());
    cola.pop_front();
    g.unlock();
    trabajo();
  }
  if (respuestas.size() != 1) std::abort();
  const std::string& r = respuestas[0];
  for (unsigned char c : r)
    if (c < 0x20) std::abort();
  if (!es_utf8_valido(r)) std::abort();
  const auto j = ordered_json::parse(r, nullptr, false);
  if (j != esperada(mensaje)) std::abort();
  return r;
}

void comprobar_sobre(std::string_view texto) {
  const auto m = leer_mensaje_webview2(texto);
  if (!m) return;
  const std::string respuesta = enviar(m->mensaje);
  const auto vuelta = ordered_json::parse(respuesta_webview2(m->id, respuesta), nullptr, false);
  const auto sobre = ordered_json::parse(texto, nullptr, false);
  if (!vuelta.is_object() || vuelta.size() != 2 || vuelta["id"].dump() != sobre["id"].dump() ||
      vuelta["respuesta"] != respuesta)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n > 4096) return 0;
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  {
    std::lock_guard g(m);
    if (!cola.empty()) std::abort();  // an answer came twice
  }
  enviar(texto);
  comprobar_sobre(texto);
  return 0;
}
