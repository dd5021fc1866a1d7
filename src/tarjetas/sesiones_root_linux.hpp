#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/config.hpp"
#include "lib/proceso.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// Root's record of the sessions the worker switched an adapter on for: one file per adapter,
// in a folder only root may write, naming the user and the program (its identity, so a
// reused process id is not taken for it). Gone with the boot (/run).
inline const std::filesystem::path CARPETA_SESIONES_ROOT = "/run/duvanta/sesiones";

struct SesionDeUsuario {
  uid_t uid = 0;
  IdentidadProceso programa;
};

// A worker acting for `uid` refuses to switch off or reprioritise an adapter of `config`
// (the browser's, the main one or one it would restore) that a live session of another user
// holds. Records of programs that are gone do not count.
Resultado<void> revisar_sesiones_ajenas(const std::filesystem::path& carpeta, const Config& config, uid_t uid,
                                        const BuscarProceso& buscar = identidad_de);

// The record of a session that switched `tarjeta` on for `sesion.uid`; a switch-off by the
// same user removes it. Failures are ignored: the record only protects other users.
void anotar_sesion_root(const std::filesystem::path& carpeta, const std::string& tarjeta, const SesionDeUsuario& sesion);
void borrar_sesion_root(const std::filesystem::path& carpeta, const std::string& tarjeta);

std::string texto_tarjeta_ajena(const std::string& tarjeta);

}  // namespace duvanta
