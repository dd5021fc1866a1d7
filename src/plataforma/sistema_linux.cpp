#include "plataforma/sistema_linux.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "lib/constantes.hpp"
#include "navegadores/descubrimiento_linux.hpp"
#include "navegadores/iconos_linux.hpp"
#include "navegadores/lanzamiento.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"
#include "tarjetas/ajustes_usuario_linux.hpp"
#include "tarjetas/cambio_linux.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/kernel_linux.hpp"
#include "tarjetas/linea_carpeta.hpp"
#include "tarjetas/nombres_enlace.hpp"
#include "tarjetas/trabajador_linux.hpp"
#include "tarjetas/nm_linux.hpp"
#include "tarjetas/origen_linux.hpp"
#include "tarjetas/revision_linux.hpp"
#include "tarjetas/scripts_modo_windows.hpp"

namespace duvanta {

SistemaLinux::SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno, Lanzador lanzador,
                           OpcionesLinux opciones)
    : ejecutor_(ejecutor),
      reloj_(reloj),
      entorno_(std::move(entorno)),
      lanzador_(std::move(lanzador)),
      opciones_(std::move(opciones)) {}

SistemaLinux::~SistemaLinux() {
  {
    std::lock_guard l(cola_mutex_);
    parar_ = true;
  }
  cola_cambio_.notify_all();
  if (corredor_.joinable()) corredor_.join();
}

std::string SistemaLinux::nombre_so() { return "linux"; }

std::filesystem::path SistemaLinux::carpeta_ajustes() { return carpeta_ajustes_linux(entorno_); }

// The user's runtime folder (XDG_RUNTIME_DIR, emptied at each boot), else the settings folder.
std::filesystem::path SistemaLinux::carpeta_sesion() {
  const std::filesystem::path ejecucion = entorno_("XDG_RUNTIME_DIR").value_or("");
  if (ejecucion.is_absolute()) return ejecucion / "Duvanta";
  return carpeta_ajustes();
}

Resultado<std::filesystem::path> SistemaLinux::ruta_ejecutable() {
  std::error_code ec;
  auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fallo(ec.message());
  return ruta;
}

Resultado<std::filesystem::path> SistemaLinux::programa() {
  if (opciones_.programa) return *opciones_.programa;
  return std::filesystem::path("/proc/self/exe");
}

bool SistemaLinux::como_root() const { return opciones_.como_root.value_or(geteuid() == 0); }

std::vector<Tarjeta> SistemaLinux::leer_tarjetas() { return leer_tarjetas_linux(entorno_, opciones_.dns); }

// The folder the program named on standard input; else, under pkexec, the user's usual one;
// else this process's own. Read with that user's identity either way.
Resultado<std::filesystem::path> SistemaLinux::carpeta_trabajador(const std::optional<UsuarioInvocante>& usuario) {
  if (!carpeta_pedida_) carpeta_pedida_ = leer_carpeta_pedida(0, std::chrono::seconds(2));
  if (!*carpeta_pedida_) return fallo(carpeta_pedida_->error());
  if (**carpeta_pedida_) return ***carpeta_pedida_;
  return usuario ? usuario->carpeta_ajustes : carpeta_ajustes();
}
Resultado<Config> SistemaLinux::cargar_config_trabajador() {
  auto usuario = usuario_invocante(entorno_);
  auto carpeta = carpeta_trabajador(usuario);
  if (!carpeta) return fallo(carpeta.error());
  return cargar_config_como(usuario, *carpeta);
}
Resultado<void> SistemaLinux::anotar_ajustadas_trabajador(const Config& leida,
                                                          const std::vector<std::string>& ajustadas) {
  auto usuario = usuario_invocante(entorno_);
  auto carpeta = carpeta_trabajador(usuario);
  if (!carpeta) return fallo(carpeta.error());
  return anotar_ajustadas_como(usuario, *carpeta, leida, ajustadas);
}

Resultado<void> SistemaLinux::reservar_trabajador() { return reservar_trabajador_linux(entorno_); }
// Only the adapters this worker's own inventory lists, by valid names.
Resultado<Config> SistemaLinux::revisar_config_trabajador(const Config& config) {
  return revisar_nombres(config, nombres_listados_linux(entorno_));
}

void SistemaLinux::ejecutar_cambio(Modo modo, const Config& config) {
  // pkexec leaves a bare environment; the network tools live in the sbin folders.
  if (!entorno_("PATH")) setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 0);
  // Root may change what NetworkManager manages through it too; without it, iproute2.
  auto nm = ClienteNm::conectar();
  EjecutorConLimite limitado(ejecutor_, LIMITE_HIJO);
  (void)ejecutar_cambio_linux(limitado, reloj_, modo, config, nm.get());
}

SistemaLinux::Via SistemaLinux::via() {
  if (como_root()) return Via::trabajador;
  auto config = leer_config_trabajador(carpeta_ajustes(), {});
  if (!config) return Via::trabajador;
  const auto ahora = reloj_.ahora();
  {
    std::lock_guard l(via_mutex_);
    if (via_vista_ && via_vista_->tarjeta == config->tarjeta && via_vista_->principal == config->principal &&
        ahora < via_vista_->hasta)
      return via_vista_->via;
  }
  auto nm = ClienteNm::conectar();
  Via via = Via::trabajador;
  if (nm && nm_gestiona_ambas(*nm, *config)) {
    switch (nm->permiso()) {
      case PermisoNm::si: via = Via::nm; break;
      case PermisoNm::no:
      case PermisoNm::autenticar: via = Via::nm_negado; break;
      default: break;
    }
  }
  std::lock_guard l(via_mutex_);
  via_vista_ = ViaVista{config->tarjeta, config->principal, via, ahora + VALIDEZ_VIA};
  return via;
}

bool SistemaLinux::permiso_de_red_negado() { return via() == Via::nm_negado; }

RevisionSalida SistemaLinux::revisar_salida(const std::string& principal, const std::string& tarjeta) {
  return revisar_salida_linux(principal, tarjeta);
}

bool SistemaLinux::tareas_listas() {
  return como_root() || via() == Via::nm ||
         tareas_listas_linux(opciones_.elevacion, programa(), opciones_.usuario.value_or(getuid()));
}
Resultado<void> SistemaLinux::preparar() {
  if (como_root() || via() == Via::nm) return {};
  return preparar_linux(opciones_.elevacion, programa(), opciones_.usuario.value_or(getuid()));
}
// The worker is told this program's settings folder on its standard input.
Resultado<void> SistemaLinux::lanzar_modo(Modo modo, Reloj* espera) {
  auto p = programa();
  if (!p) return fallo(p.error());
  auto linea = linea_carpeta(carpeta_ajustes());
  if (!linea) return fallo(linea.error());
  const auto variables = entorno_tarea(entorno_);
  const bool root = como_root();
  return lanzar_tarea(orden_tarea(opciones_.elevacion, *p, root, modo), espera, &variables, *linea, !root);
}
Resultado<void> SistemaLinux::correr_modo(Modo modo, bool esperar) {
  auto config = leer_config_trabajador(carpeta_ajustes(), {});
  auto nm = !como_root() && config ? ClienteNm::conectar() : nullptr;
  if (!nm || !nm_gestiona_ambas(*nm, *config) || nm->permiso() != PermisoNm::si)
    return lanzar_modo(modo, esperar ? &reloj_ : nullptr);

  if (config->tarjeta == config->principal) return fallo(texto_misma_tarjeta(config->tarjeta));
  auto cambiado = ejecutar_cambio_linux(ejecutor_, reloj_, modo, *config, nm.get());
  if (modo == Modo::apagar) return cambiado;
  // As the worker does: only `ajustadas` is written, the user may have changed a choice.
  auto anotado = anotar_ajustadas(carpeta_ajustes(), {}, *config, {config->principal, config->tarjeta});
  if (!cambiado) return cambiado;
  return anotado;
}

std::shared_future<Resultado<void>> SistemaLinux::encolar(Modo modo, bool esperar) {
  auto tarea = std::make_shared<std::packaged_task<Resultado<void>()>>([this, modo, esperar] {
    try {
      return correr_modo(modo, esperar);
    } catch (const std::exception& e) {
      return Resultado<void>(fallo(e.what()));
    }
  });
  auto futuro = tarea->get_future().share();
  {
    std::lock_guard l(cola_mutex_);
    cola_.push_back([tarea] { (*tarea)(); });
    // One thread runs them all, one at a time, in the order asked.
    if (!corredor_.joinable())
      corredor_ = std::thread([this] {
        std::unique_lock l(cola_mutex_);
        while (true) {
          cola_cambio_.wait(l, [&] { return parar_ || !cola_.empty(); });
          if (cola_.empty()) return;
          auto siguiente = std::move(cola_.front());
          cola_.pop_front();
          l.unlock();
          siguiente();
          l.lock();
        }
      });
  }
  cola_cambio_.notify_all();
  return futuro;
}

// Switching off is waited for: the program may be about to end, and a run in this process
// would end with it. The worker's run is only started.
void SistemaLinux::tarea_elevada(Modo modo) {
  auto futuro = encolar(modo, false);
  if (modo == Modo::apagar) futuro.wait();
}
Resultado<void> SistemaLinux::tarea_elevada_y_esperar(Modo modo) { return encolar(modo, true).get(); }

std::vector<Navegador> SistemaLinux::buscar_navegadores() {
  return detectar_navegadores_linux(entorno_);
}
Resultado<uint32_t> SistemaLinux::lanzar_navegador(const std::filesystem::path& programa,
                                                   const std::vector<std::string>& argumentos) {
  return lanzador_(programa, argumentos);
}
std::vector<ProcesoPerfil> SistemaLinux::procesos_del_perfil() {
  return procesos_de_perfiles(rutas_de_perfiles(carpeta_ajustes()));
}
void SistemaLinux::cerrar_navegador() { cerrar_perfiles(rutas_de_perfiles(carpeta_ajustes()), reloj_); }
std::map<std::string, std::string> SistemaLinux::extraer_iconos(
    const std::vector<Navegador>& navegadores) {
  return extraer_iconos_linux(navegadores, entorno_);
}

}  // namespace duvanta
