/*
 * Decides, for the adapters currently chosen, whether a switch mode runs in this process through
 * NetworkManager or in the separate worker. via() makes that decision and caches it under a mutex;
 * readiness, preparation, the denied-permission check and correr_modo all rest on it. Mode runs
 * enter through encolar, which queues them for a single thread and returns a shared future. Until
 * usar_eleccion supplies the choices, a default Config stands in for them.
 */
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
#include "lib/trabajador/pedir.hpp"
#include "tarjetas/cambio_linux.hpp"
#include "tarjetas/modo_elevado.hpp"
#include "tarjetas/nm_linux.hpp"
#include "tarjetas/revision_linux.hpp"

namespace duvanta {

SistemaLinux::SistemaLinux(Ejecutor& ejecutor, Reloj& reloj, LeerEntorno entorno, Lanzador lanzador,
                           OpcionesLinux opciones)
    : ejecutor_(ejecutor),
      reloj_(reloj),
      entorno_(std::move(entorno)),
      lanzador_(std::move(lanzador)),
      opciones_(std::move(opciones)) {}

// The runs queued still run: they use what this holds.
SistemaLinux::~SistemaLinux() { corridas_.detener(); }

std::string SistemaLinux::nombre_so() { return "linux"; }

std::filesystem::path SistemaLinux::carpeta_ajustes() { return carpeta_ajustes_linux(entorno_); }

// The user's runtime folder (XDG_RUNTIME_DIR, emptied at each boot), else the settings folder.
std::filesystem::path SistemaLinux::carpeta_sesion() {
  // An unset variable becomes an empty path, which is not absolute, so unset, empty and relative
  // values all lead to the settings folder.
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
  // Left unresolved, unlike in ruta_ejecutable: opened by this process, the link reaches the
  // running image even after the file at its path was replaced.
  return std::filesystem::path("/proc/self/exe");
}

bool SistemaLinux::como_root() const { return opciones_.como_root.value_or(geteuid() == 0); }

std::vector<Tarjeta> SistemaLinux::leer_tarjetas() { return leer_tarjetas_linux(entorno_, opciones_.dns); }

void SistemaLinux::usar_eleccion(Eleccion* eleccion) { eleccion_ = eleccion; }

Config SistemaLinux::eleccion() const {
  // Loaded once into a local, so a concurrent usar_eleccion(nullptr) cannot fall between the test
  // and the call.
  Eleccion* e = eleccion_;
  return e ? e->leer() : Config{};
}

SistemaLinux::Via SistemaLinux::via(const Config& config) {
  if (como_root()) return Via::trabajador;
  const auto ahora = reloj_.ahora();
  {
    // The lock covers the cache but not the NetworkManager query below, so two callers that both
    // miss may both ask, and the later store wins.
    std::lock_guard l(via_mutex_);
    if (via_vista_ && via_vista_->tarjeta == config.tarjeta && via_vista_->principal == config.principal &&
        ahora < via_vista_->hasta)
      return via_vista_->via;
  }
  auto nm = ClienteNm::conectar();
  // The worker stays the way when there is no connection, when NetworkManager does not manage both
  // adapters, or when the permission is none of the listed values.
  Via via = Via::trabajador;
  if (nm && nm_gestiona_ambas(*nm, config)) {
    switch (nm->permiso()) {
      case PermisoNm::si: via = Via::nm; break;
      case PermisoNm::no:
      // Needing authentication counts as denied. Such a run still goes to the worker, because
      // correr_modo tests for Via::nm alone.
      case PermisoNm::autenticar: via = Via::nm_negado; break;
      default: break;
    }
  }
  std::lock_guard l(via_mutex_);
  // Validity counts from before the query: asked at second 100, the answer serves up to, but not
  // including, second 130.
  via_vista_ = ViaVista{config.tarjeta, config.principal, via, ahora + VALIDEZ_VIA};
  return via;
}

bool SistemaLinux::permiso_de_red_negado() { return via(eleccion()) == Via::nm_negado; }

RevisionSalida SistemaLinux::revisar_salida(const std::string& principal, const std::string& tarjeta) {
  return revisar_salida_linux(principal, tarjeta);
}

bool SistemaLinux::tareas_listas() {
  return como_root() || via(eleccion()) == Via::nm ||
         tareas_listas_linux(opciones_.elevacion, programa(), opciones_.usuario.value_or(getuid()));
}
Resultado<void> SistemaLinux::preparar() {
  if (como_root() || via(eleccion()) == Via::nm) return {};
  return preparar_linux(opciones_.elevacion, programa(), opciones_.usuario.value_or(getuid()));
}
namespace {

// The worker's steps as this process does them through NetworkManager as the user.
class TrabajadorNm : public Trabajador {
 public:
  // Keeps references only, so the client must outlive this object; correr_modo holds both for the
  // length of the run.
  TrabajadorNm(Ejecutor& ejecutor, Reloj& reloj, ClienteNm& nm) : ejecutor_(ejecutor), reloj_(reloj), nm_(nm) {}
  Resultado<void> cambiar(Modo modo, const Config& config) override {
    return ejecutar_cambio_linux(ejecutor_, reloj_, modo, config, &nm_);
  }

 private:
  Ejecutor& ejecutor_;
  Reloj& reloj_;
  ClienteNm& nm_;
};

}  // namespace

Resultado<RespuestaTrabajador> SistemaLinux::correr_modo(Modo modo) {
  // The choices are read when the run starts, not when it is queued, and this one copy serves both
  // the routing and the run.
  const PeticionTrabajador peticion{modo, eleccion()};
  Resultado<RespuestaTrabajador> respuesta;
  std::unique_ptr<ClienteNm> nm;
  // The cached decision may be stale, so a new connection is opened here; if that fails, the run
  // falls through to the worker.
  if (via(peticion.config) == Via::nm && (nm = ClienteNm::conectar())) {
    TrabajadorNm trabajador(ejecutor_, reloj_, *nm);
    respuesta = ejecutar_modo(trabajador, peticion);
  } else {
    auto p = programa();
    if (!p) return fallo(p.error());
    const bool root = como_root();
    respuesta = pedir_al_trabajador({.orden = orden_tarea(opciones_.elevacion, *p, root, modo),
                                     .entorno = entorno_tarea(entorno_),
                                     .por_pkexec = !root,
                                     .limite = opciones_.limite_corrida,
                                     .limite_en_espera = opciones_.espera_otra_corrida},
                                    peticion);
  }
  if (Eleccion* e = eleccion_; e && respuesta && !respuesta->ajustadas.empty()) e->anotar_ajustadas(respuesta->ajustadas);
  return respuesta;
}

std::shared_future<Resultado<void>> SistemaLinux::encolar(Modo modo) {
  // Shared because a packaged_task cannot be copied, and both the queued job and the fallback
  // below need this same one.
  auto tarea = std::make_shared<std::packaged_task<Resultado<void>()>>([this, modo] {
    // Without the catch, the task would store the exception and get() would throw it in
    // tarea_elevada_y_esperar's caller.
    try {
      auto respuesta = correr_modo(modo);
      if (!respuesta) return Resultado<void>(fallo(respuesta.error()));
      return Resultado<void>();
    } catch (const std::exception& e) {
      return Resultado<void>(fallo(e.what()));
    }
  });
  auto futuro = tarea->get_future().share();
  // Refused (no thread could start): run here, so that the answer still comes.
  if (!corridas_.encargar([tarea] { (*tarea)(); })) (*tarea)();
  return futuro;
}

// Switching off is waited for: the program may be about to end, and a run in this process
// would end with it. Other runs are only queued; the runs' thread still takes their answer.
void SistemaLinux::tarea_elevada(Modo modo) {
  auto futuro = encolar(modo);
  if (modo == Modo::apagar) futuro.wait();
}
// Also waits for the runs queued earlier. Called from the runs' own thread, it would wait for
// itself forever.
Resultado<void> SistemaLinux::tarea_elevada_y_esperar(Modo modo) { return encolar(modo).get(); }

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
// Uses the same paths as procesos_del_perfil, and can hold the caller for about PLAZO_CIERRE while
// a browser is slow to end.
void SistemaLinux::cerrar_navegador() { cerrar_perfiles(rutas_de_perfiles(carpeta_ajustes()), reloj_); }
std::map<std::string, std::string> SistemaLinux::extraer_iconos(
    const std::vector<Navegador>& navegadores) {
  return extraer_iconos_linux(navegadores, entorno_);
}

}  // namespace duvanta
