#include "lib/trabajador/pedir.hpp"

#include <unistd.h>

#include <cerrno>

#include "lib/posix.hpp"

namespace duvanta {
namespace {

void escribir(int fd, std::string_view texto) {
  while (!texto.empty()) {
    const ssize_t n = write(fd, texto.data(), texto.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    texto.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Resultado<RespuestaTrabajador> pedir_al_trabajador(OrdenHijo orden, const PeticionTrabajador& peticion) {
  orden.entrada = codificar_peticion_trabajador(peticion) + "\n";
  auto fin = lanzar_hijo(orden);
  if (!fin) return fallo(fin.error());
  if (fin->como == FinHijo::Como::en_espera) return fallo(std::string(TEXTO_OTRA_CORRIDA));
  if (fin->como == FinHijo::Como::limite) return fallo(std::string(TEXTO_SIN_TERMINAR));
  const auto falla = fallo_de(*fin, orden.por_pkexec);
  if (falla != FalloHijo::detenido && falla != FalloHijo::sin_permiso)
    if (auto respuesta = decodificar_respuesta_trabajador(fin->salida)) return *respuesta;
  switch (falla) {
    case FalloHijo::ninguno: return fallo(std::string(TEXTO_SIN_RESPUESTA));
    case FalloHijo::sin_permiso: return fallo(std::string(TEXTO_SIN_PERMISO));
    case FalloHijo::detenido: return fallo(texto_detenido(fin->senal));
    case FalloHijo::con_error: break;
  }
  if (auto linea = ultima_linea(fin->errores); !linea.empty()) return fallo(linea);
  return fallo("El cambio de tarjetas terminó con un error (código " + std::to_string(fin->codigo) + ").");
}

int servir_peticion(Modo modo, int entrada, int salida, int errores,
                    const std::function<Resultado<RespuestaTrabajador>(const PeticionTrabajador&)>& atender) {
  std::string datos;
  char b[4096];
  bool completa = false;
  while (datos.size() <= LIMITE_PETICION) {
    const ssize_t n = read(entrada, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      completa = n == 0;
      break;
    }
    datos.append(b, static_cast<size_t>(n));
  }
  const auto peticion = completa ? decodificar_peticion_trabajador(datos) : std::nullopt;
  Resultado<RespuestaTrabajador> respuesta = fallo(std::string(TEXTO_PETICION_INVALIDA));
  try {
    if (peticion && peticion->modo == modo) respuesta = atender(*peticion);
  } catch (const std::exception& e) {
    respuesta = fallo(std::string("El cambio de tarjetas terminó de forma inesperada: ") + e.what());
  }
  escribir(salida, codificar_respuesta_trabajador(respuesta) + "\n");
  if (respuesta) return 0;
  escribir(errores, respuesta.error() + "\n");
  return 1;
}

void avisar_espera(int salida) { escribir(salida, std::string(AVISO_ESPERA) + "\n"); }

}  // namespace duvanta
