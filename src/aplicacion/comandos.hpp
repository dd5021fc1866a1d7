#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "aplicacion/contexto.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Where a command runs: on the window's main loop, in the order sent, or on a worker thread.
enum class Hilo { principal, tarea };

enum class TipoArgumento { texto, booleano, texto_o_nulo, objeto };

struct Argumento {
  std::string nombre;
  TipoArgumento tipo;
};

// The arguments have been checked against the command's list before the handler runs.
using Manejador = std::function<Resultado<nlohmann::ordered_json>(Contexto&, const nlohmann::ordered_json&)>;

struct Comando {
  std::string nombre;
  std::vector<Argumento> argumentos;
  Hilo hilo;
  Manejador manejador;
};

// The commands the page can call.
const std::vector<Comando>& tabla_comandos();

// The command of that exact name, or our error text for an unknown one.
Resultado<const Comando*> buscar_comando(std::string_view nombre);

// Checks every argument, then runs the handler. A handler that throws answers an error text
// instead of taking the caller down.
Resultado<nlohmann::ordered_json> ejecutar_comando(const Comando& comando, Contexto& contexto,
                                           const nlohmann::ordered_json& argumentos);

// Both steps, for callers that do not care about the thread.
Resultado<nlohmann::ordered_json> despachar(std::string_view nombre, Contexto& contexto,
                                    const nlohmann::ordered_json& argumentos);

}  // namespace duvanta
