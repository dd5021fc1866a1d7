/*
 * Keeps a single JSON record of the adapter a session switched on and the process that did it.
 * iniciar_sesion writes it when the adapter is being switched on, detener_sesion removes it, and
 * at the next start apagar_tarjeta_sin_sesion reads it and asks sesion_huerfana whether its owner
 * is gone. A new record replaces the previous one.
 */
#include "aplicacion/registro_sesion.hpp"

#include <nlohmann/json.hpp>

#include "lib/archivos_ajustes.hpp"

namespace duvanta {

Resultado<void> anotar_sesion(const std::filesystem::path& carpeta, const RegistroSesion& r) {
  auto abierta = CarpetaAbierta::abrir(carpeta, {.crear = true, .seguir_enlace = false, .dueno = std::nullopt});
  if (!abierta) return fallo(abierta.error());
  auto cerrojo = (*abierta)->bloquear();
  if (!cerrojo) return fallo(cerrojo.error());
  const nlohmann::ordered_json j = {{"tarjeta", r.tarjeta},
                                    {"pid", r.programa.pid},
                                    {"inicio", r.programa.inicio},
                                    {"arranque", r.programa.arranque}};
  return (*abierta)->reemplazar(*cerrojo, ARCHIVO_SESION, j.dump());
}

std::optional<RegistroSesion> leer_sesion(const std::filesystem::path& carpeta) {
  auto abierta = CarpetaAbierta::abrir(carpeta, {.crear = false, .seguir_enlace = false, .dueno = std::nullopt});
  if (!abierta || !*abierta) return std::nullopt;
  auto texto = (*abierta)->leer(ARCHIVO_SESION);
  if (!texto || !*texto) return std::nullopt;
  // Broken text, a missing key and a value of the wrong type all throw here, and each counts as no
  // record.
  try {
    const auto j = nlohmann::json::parse(**texto);
    return RegistroSesion{j.at("tarjeta").get<std::string>(),
                          {j.at("pid").get<uint32_t>(), j.at("inicio").get<uint64_t>(), j.at("arranque").get<std::string>()}};
  } catch (...) {
    return std::nullopt;
  }
}

void borrar_sesion(const std::filesystem::path& carpeta) {
  std::error_code ec;
  // The error_code form does not throw on a missing file or a failed removal.
  std::filesystem::remove(carpeta / ARCHIVO_SESION, ec);
}

bool sesion_huerfana(const std::optional<RegistroSesion>& registro, const std::string& arranque,
                     const BuscarProceso& buscar) {
  // The boot is compared first because a pid and a start time identify a process only within one
  // boot.
  if (!registro || registro->tarjeta.empty() || registro->programa.arranque != arranque) return false;
  // Pids are reused, so the start time decides: if the record says pid 500 started at 1000 and pid
  // 500 now shows 7000, that is another program and the session is orphaned.
  const auto ahora = buscar(registro->programa.pid);
  return !ahora || ahora->inicio != registro->programa.inicio;
}

}  // namespace duvanta
