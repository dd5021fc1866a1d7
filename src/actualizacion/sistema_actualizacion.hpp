#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "actualizacion/actualizacion.hpp"

namespace duvanta {

// What the build's system brings to an update. Windows: PowerShell's web request and its
// updater scripts, so nothing here. Linux: the download through libcurl and the installing step.

// Where the update's files go while it runs, a folder of this user's own. Linux: the cache
// folder (carpeta_cache_linux), made or tightened to the owner alone; Windows: the user's
// temporary folder.
Resultado<std::filesystem::path> carpeta_de_descargas();

// HTTPS through libcurl on Linux; empty on Windows.
Descargar descarga_del_sistema();

// Downloads `peticion.url` into the existing file `peticion.destino` over HTTPS only, with the
// system's certificate authorities. Redirects are followed by hand, each address checked
// against the prefix first (fuera_del_sitio); the whole transfer, redirects included, ends
// after `peticion.limite`. Anything but a complete 2xx answer of at most `peticion.tope`
// bytes is fallida.
FinDescarga descargar_https(const PeticionDescarga& peticion);

struct InstalacionSistema {
  std::function<Resultado<void>(const std::vector<std::string>&, const Fuente&)> ejecutar_con_entrada;
  bool como_root = false;
};

// Linux: ejecutar_con_entrada and whether this process runs as root; nothing on Windows.
InstalacionSistema instalacion_del_sistema();

// The worker's installing step (INTERRUPTOR_INSTALAR); answers the exit status.
int modo_instalar_actualizacion();

}  // namespace duvanta
