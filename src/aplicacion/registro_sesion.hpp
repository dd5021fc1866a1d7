#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/proceso.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

// What a session switched on, kept in a folder of the user's own that a crash leaves
// behind: the adapter and the program that switched it on. A clean stop removes it.
struct RegistroSesion {
  std::string tarjeta;
  IdentidadProceso programa;

  bool operator==(const RegistroSesion&) const = default;
};

inline constexpr const char* ARCHIVO_SESION = "sesion.json";

Resultado<void> anotar_sesion(const std::filesystem::path& carpeta, const RegistroSesion& registro);
// Nothing when there is none, or when it cannot be read as one.
std::optional<RegistroSesion> leer_sesion(const std::filesystem::path& carpeta);
void borrar_sesion(const std::filesystem::path& carpeta);

// Whether the record names a program of boot `arranque` that no longer runs: its session's
// adapter was left switched on by a crash. A record of another boot names nothing left on;
// a live program (also this one) still holds its adapter.
bool sesion_huerfana(const std::optional<RegistroSesion>& registro, const std::string& arranque,
                     const BuscarProceso& buscar);

}  // namespace duvanta
