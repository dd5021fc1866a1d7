#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "lib/config.hpp"
#include "lib/resultado.hpp"

#include "tarjetas/nm_linux.hpp"

namespace duvanta {

// What NetworkManager's policy answers for the process `pid` (the program that asked the
// worker): polkit's CheckAuthorization of "org.freedesktop.NetworkManager.network-control"
// for that process, on the system bus, never asking anyone. `desconocido` when polkit does
// not answer or the process is gone.
PermisoNm permiso_red_de_proceso(uint32_t pid);

// The worker's refusal to do for a user what NetworkManager would not let that user do.
std::string texto_red_negada(const std::string& tarjeta);

// Where NetworkManager manages an adapter of `config`, the change goes on only when
// `permiso` (asked then, once) answers `si`; otherwise texto_red_negada. Where it manages
// none, nothing is asked.
Resultado<void> negado_por_nm(ClienteNm& nm, const Config& config, const std::function<PermisoNm()>& permiso);

}  // namespace duvanta
