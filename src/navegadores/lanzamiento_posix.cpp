/*
 * Starts the browser with posix_spawn and hands its process id to a detached thread, so the caller
 * never waits for it to end.
 */
#include <cerrno>
#include <system_error>
#include <thread>

#include "lib/posix.hpp"
#include "navegadores/lanzamiento.hpp"

extern char** environ;

namespace duvanta {

Resultado<uint32_t> lanzar_proceso_visible(const std::filesystem::path& programa,
                                           const std::vector<std::string>& argumentos) {
  const std::string& ruta = programa.native();
  auto argv = argv_de(ruta, argumentos);

  // Like a Windows child without inherited handles: only the three standard streams.
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);

  AtributosHijo atributos;
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, ruta.c_str(), &acciones, atributos.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (error != 0) return fallo(std::generic_category().message(error));

  // Without this wait an ended child would stay a zombie while the program runs.
  std::thread([pid] { (void)esperar_hijo(pid); }).detach();
  return static_cast<uint32_t>(pid);
}

}  // namespace duvanta
