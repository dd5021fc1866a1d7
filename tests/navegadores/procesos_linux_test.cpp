// Stand-in browsers: shell scripts on a temporary PATH that record their arguments, start
// two helpers carrying "--type=" and stay alive until they are closed. Once started, nothing
// forks again: a forked child carries its parent's command line until it execs, so a scan
// at that moment would count it as one more process of the profile.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/config.hpp"

#include <algorithm>
#include <set>

#include "bandeja/proceso.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/omitir.hpp"
#include "fakes/reloj_falso.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"
#include "navegadores/procesos_windows.hpp"
#include "plataforma/sistema_linux.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view SUPLENTE = R"(#!/bin/sh
trap 'kill $A $B 2>/dev/null; exit 0' TERM
printf '%s\n' "$@" > "$0.tmp" && mv "$0.tmp" "$0.args"
perl -e sleep ayudante --type=renderer "$@" &
A=$!
perl -e sleep ayudante --type=gpu-process "$@" &
B=$!
wait
)";

// Ignores SIGTERM, and so do its helpers.
constexpr std::string_view SUPLENTE_TERCO = R"(#!/bin/sh
trap '' TERM
printf '%s\n' "$@" > "$0.tmp" && mv "$0.tmp" "$0.args"
perl -e sleep ayudante --type=renderer "$@" &
perl -e sleep ayudante --type=gpu-process "$@" &
wait
)";

struct Senal {
  uint32_t pid;
  int senal;
  auto operator<=>(const Senal&) const = default;
};

// Long-running processes (perl sleeping) with the given arguments, until the object goes.
struct Ajenos {
  explicit Ajenos(const std::vector<std::vector<std::string>>& listas) {
    for (const auto& lista : listas) {
      std::vector<std::string> orden = {"perl", "-e", "sleep"};
      orden.insert(orden.end(), lista.begin(), lista.end());
      std::vector<char*> argv;
      for (auto& a : orden) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      if (posix_spawnp(&pid, "perl", nullptr, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
      EXPECT_TRUE(prueba::esperar_hasta(
          [&] { return prueba::leer_archivo("/proc/" + std::to_string(pid) + "/cmdline").starts_with("perl"); }));
    }
  }
  ~Ajenos() {
    for (pid_t pid : pids) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::vector<pid_t> pids;
};

struct NavegadoresSuplentes : ::testing::Test {
  prueba::CarpetaTemporal carpeta;
  std::filesystem::path bin = carpeta.ruta / "bin";
  std::filesystem::path ajustes = carpeta.ruta / "config" / "Duvanta";
  // Only this test's profiles: other tests' processes are never touched.
  std::vector<std::string> rutas = rutas_de_perfiles(ajustes);
  SistemaLinux sistema{ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", bin.string()},
                                           {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                           {"HOME", carpeta.ruta.string()}})};
  std::vector<Senal> senales;
  EnviarSenal grabar = [this](uint32_t pid, int senal) {
    senales.push_back({pid, senal});
    senalar_proceso_de_perfiles(pid, senal, rutas);
  };
  // Other programs naming the profile folders, which are no browser of ours: a pager on a
  // file inside one (the folder with a space in its path), and arguments that come close.
  Ajenos ajenos{{{(ajustes / "Perfil Firefox" / "prefs.js").string()},
                 {(ajustes / "Perfil Firefox").string(), "-profile", (ajustes / "Perfil Firefox/").string(),
                  "--user-data-dir=" + (ajustes / "Perfil Chromium" / "Default").string(),
                  "x--user-data-dir=" + (ajustes / "Perfil Chromium").string(), "-profile",
                  (ajustes / "Perfil Chromium").string() + " "}}};

  ~NavegadoresSuplentes() override { cerrar_perfiles(rutas, reloj_falso_); }

  // Neither listed nor signalled: still running.
  void ajenos_intactos() {
    for (pid_t pid : ajenos.pids) {
      EXPECT_EQ(::kill(pid, 0), 0) << pid;
      EXPECT_TRUE(std::ranges::none_of(senales, [&](const Senal& s) { return s.pid == uint32_t(pid); })) << pid;
      EXPECT_TRUE(std::ranges::none_of(procesos_de_perfiles(rutas), [&](auto& p) { return p.pid == uint32_t(pid); }));
    }
  }

  std::vector<std::string> argumentos_de(const std::string& nombre) {
    const auto archivo = bin / (nombre + ".args");
    EXPECT_TRUE(prueba::esperar_hasta([&] { return std::filesystem::exists(archivo); }));
    std::vector<std::string> lineas;
    std::istringstream texto(prueba::leer_archivo(archivo));
    for (std::string linea; std::getline(texto, linea);) lineas.push_back(linea);
    return lineas;
  }

  // The main process and its two helpers, once all three run.
  std::vector<ProcesoPerfil> tres_procesos() {
    std::vector<ProcesoPerfil> procesos;
    EXPECT_TRUE(prueba::esperar_hasta([&] {
      procesos = procesos_de_perfiles(rutas);
      return procesos.size() == 3 && std::ranges::count(procesos, true, &ProcesoPerfil::es_hijo) == 2;
    }));
    return procesos;
  }

  prueba::RelojFalso reloj_falso_;
};

TEST_F(NavegadoresSuplentes, FirefoxSeLanzaSeEncuentraYSeCierraConSigterm) {
  prueba::escribir_archivo(bin / "firefox-esr", SUPLENTE, true);
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);  // inheritable on purpose
  auto pid = abrir_navegador(sistema, 10808, cargar_config(sistema.carpeta_ajustes()).navegador);
  const auto heredado = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(tubo[1]));
  ::close(tubo[0]);
  ::close(tubo[1]);
  ASSERT_TRUE(pid) << pid.error();

  const auto perfil = ajustes / "Perfil Firefox";
  EXPECT_EQ(argumentos_de("firefox-esr"),
            (std::vector<std::string>{"-no-remote", "-profile", perfil.string()}));
  EXPECT_EQ(prueba::leer_archivo(perfil / "user.js"), texto_user_js(10808));

  const auto procesos = tres_procesos();
  ASSERT_EQ(procesos.size(), 3u);
  EXPECT_EQ(std::ranges::count(procesos, false, &ProcesoPerfil::es_hijo), 1);
  // The browser holds none of the program's descriptors beyond the standard three.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/fd"))
    EXPECT_NE(std::filesystem::read_symlink(fd.path()), heredado) << fd.path();
  EXPECT_TRUE(std::ranges::find(procesos, ProcesoPerfil{*pid, false}) != procesos.end());

  // Paths are compared exactly (another letter case is another folder here), and the
  // program's own scan sees the same three and nothing else.
  std::vector<std::string> mayusculas = rutas;
  for (auto& r : mayusculas) std::ranges::transform(r, r.begin(), ::toupper);
  EXPECT_TRUE(procesos_de_perfiles(mayusculas).empty());
  EXPECT_EQ(sistema.procesos_del_perfil(), procesos);

  // The polite request reaches the main process only, and nothing is forced.
  cerrar_perfiles(rutas, reloj_real(), grabar);
  EXPECT_EQ(senales, (std::vector<Senal>{{*pid, SIGTERM}}));
  EXPECT_TRUE(procesos_de_perfiles(rutas).empty());
  ajenos_intactos();
}

// A browser ends with the program that launched it, however the program ends (a kill, a
// crash), also when the thread that launched it ended long before.
TEST_F(NavegadoresSuplentes, ElNavegadorNoSobreviveAlPrograma) {
  prueba::escribir_archivo(bin / "firefox-esr", SUPLENTE, true);
  const std::string perfil = (ajustes / "Perfil Firefox").string();
  for (const int senal : {SIGKILL, SIGSEGV}) {
    const auto salida = carpeta.ruta / ("lanzador-" + std::to_string(senal) + ".txt");
    prueba::Proceso programa({DUVANTA_LANZADOR_PRUEBA, (bin / "firefox-esr").string(), "+-profile", "+" + perfil},
                             salida.string());
    ASSERT_TRUE(programa.iniciado());
    uint32_t pid = 0;
    ASSERT_TRUE(prueba::esperar_hasta([&] {
      const auto texto = prueba::leer_archivo(salida);
      if (texto.ends_with("\n")) pid = static_cast<uint32_t>(std::stoul(texto));
      return pid != 0;
    })) << prueba::leer_archivo(salida);
    // Running with its helpers once the launching thread is gone.
    const auto procesos = tres_procesos();
    ASSERT_TRUE(std::ranges::find(procesos, ProcesoPerfil{pid, false}) != procesos.end());

    programa.senal(senal);
    EXPECT_EQ(programa.esperar_fin(30s), 128 + senal);
    // The main process goes with it; helpers left behind are the next start's to close.
    EXPECT_TRUE(prueba::esperar_hasta([&] {
      return std::ranges::none_of(procesos_de_perfiles(rutas), [&](auto& p) { return p.pid == pid; });
    })) << "signal " << senal;
    // The close does not wait here (a scripted clock): the killed helpers go in their time.
    cerrar_perfiles(rutas, reloj_falso_);
    EXPECT_TRUE(prueba::esperar_hasta([&] { return procesos_de_perfiles(rutas).empty(); })) << "signal " << senal;
  }
}

// What Parar and "Volver a abrir" do through the system: the close ends the browser and
// nothing else, and afterwards the reopen check finds no browser open although the other
// programs still name the profile folders.
TEST_F(NavegadoresSuplentes, PararYVolverAAbrirNoTocanOtrosProgramas) {
  prueba::escribir_archivo(bin / "firefox-esr", SUPLENTE, true);
  EXPECT_TRUE(sistema.procesos_del_perfil().empty());
  auto pid = abrir_navegador(sistema, 10810, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_EQ(tres_procesos().size(), 3u);
  sistema.cerrar_navegador();
  EXPECT_TRUE(prueba::esperar_hasta([&] { return sistema.procesos_del_perfil().empty(); }));
  ajenos_intactos();
}

// A pid is signalled only while it is still a browser of the profiles: once the process
// there is another program (here the same pid after an exec, as a reused pid would be), or
// is gone, nothing is sent.
TEST_F(NavegadoresSuplentes, UnPidQueYaEsOtroProcesoNoRecibeSenal) {
  const std::string perfil = (ajustes / "Perfil Firefox").string();
  int tubo[2];
  ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
  std::vector<std::string> args = {"sh", "-c", "exec 3<&" + std::to_string(tubo[0]) + "; read x <&3; exec perl -e sleep otro",
                                   "-profile", perfil};
  // The shell reads the pipe as descriptor 3, which the spawn hands over.
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[0], tubo[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t hijo = -1;
  ASSERT_EQ(posix_spawnp(&hijo, "sh", &acciones, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[0]);
  const auto uno = static_cast<uint32_t>(hijo);
  ASSERT_TRUE(prueba::esperar_hasta([&] { return procesos_de_perfiles(rutas) == std::vector<ProcesoPerfil>{{uno, false}}; }));
  // The close's scan has listed it; before the signal goes, the pid becomes another program.
  std::vector<ProcesoPerfil> listados;
  bool cambiado = false;
  cerrar_en_dos_pasos(
      [&] {
        if (!cambiado) {
          listados = procesos_de_perfiles(rutas);
          (void)!::write(tubo[1], "\n", 1);
          cambiado = prueba::esperar_hasta(
              [&] { return prueba::leer_archivo("/proc/" + std::to_string(hijo) + "/cmdline").starts_with("perl"); });
          return listados;
        }
        return procesos_de_perfiles(rutas);
      },
      [&](uint32_t p) { grabar(p, SIGTERM); }, [&](uint32_t p) { grabar(p, SIGKILL); }, reloj_falso_);
  EXPECT_TRUE(cambiado);
  EXPECT_EQ(listados, (std::vector<ProcesoPerfil>{{uno, false}}));
  EXPECT_EQ(senales, (std::vector<Senal>{{uno, SIGTERM}}));  // asked for, never delivered
  EXPECT_EQ(::kill(hijo, 0), 0);
  EXPECT_FALSE(senalar_proceso_de_perfiles(uno, SIGKILL, rutas));
  EXPECT_EQ(::kill(hijo, 0), 0);
  ::close(tubo[1]);
  ::kill(hijo, SIGKILL);
  ::waitpid(hijo, nullptr, 0);
  // Gone and reaped: nothing to open.
  EXPECT_FALSE(senalar_proceso_de_perfiles(uno, SIGKILL, rutas));
}

TEST_F(NavegadoresSuplentes, ChromiumQueIgnoraSigtermSeCierraPorLaFuerza) {
  prueba::escribir_archivo(bin / "chromium", SUPLENTE_TERCO, true);
  prueba::escribir_archivo(bin / "firefox", SUPLENTE, true);
  guardar_config(ajustes, Config{.navegador = "chromium"});
  auto pid = abrir_navegador(sistema, 10809, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_TRUE(pid) << pid.error();

  const auto perfil = ajustes / "Perfil Chromium";
  EXPECT_EQ(argumentos_de("chromium"), argumentos_chromium(perfil, 10809));
  EXPECT_EQ(prueba::leer_archivo(perfil / "Default" / "Preferences"), PREFERENCIAS_INICIALES);
  EXPECT_FALSE(std::filesystem::exists(bin / "firefox.args"));

  const auto procesos = tres_procesos();
  ASSERT_EQ(procesos.size(), 3u);
  prueba::RelojFalso reloj;
  cerrar_perfiles(rutas, reloj, grabar);

  std::set<Senal> esperadas = {{*pid, SIGTERM}};
  for (const auto& p : procesos) esperadas.insert({p.pid, SIGKILL});
  EXPECT_EQ(std::set<Senal>(senales.begin(), senales.end()), esperadas);
  ASSERT_FALSE(senales.empty());
  EXPECT_EQ(senales.front(), (Senal{*pid, SIGTERM}));
  EXPECT_EQ(reloj.transcurrido(), 6000ms);
  EXPECT_TRUE(prueba::esperar_hasta([&] { return procesos_de_perfiles(rutas).empty(); }));
  ajenos_intactos();
}

// Discovery finds the executable, but it is gone by the time of the launch.
TEST_F(NavegadoresSuplentes, EjecutableBorradoTrasElDescubrimiento) {
  prueba::escribir_archivo(bin / "firefox-esr", SUPLENTE, true);
  SistemaLinux pierde(ejecutor_real(), reloj_real(),
                      prueba::entorno_de({{"PATH", bin.string()},
                                          {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()}}),
                      [](const std::filesystem::path& programa, const std::vector<std::string>& argumentos) {
                        std::filesystem::remove(programa);
                        return lanzar_proceso_visible(programa, argumentos);
                      });
  auto pid = abrir_navegador(pierde, 10808, cargar_config(pierde.carpeta_ajustes()).navegador);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "No se pudo abrir Firefox: " + std::generic_category().message(ENOENT));
}

// Processes with the marker that run as `uid`, dumpable or not (then the files in their /proc
// folder show root as the owner), until the object goes.
class ProcesosDe {
 public:
  struct Uno {
    uid_t uid;
    bool volcable;
  };
  ProcesosDe(const std::vector<Uno>& procesos, const std::string& perfil) {
    for (const auto& p : procesos) {
      const std::string id = std::to_string(p.uid);
      std::vector<std::string> orden = {
          "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "/usr/bin/python3", "-c",
          "import ctypes, sys, time; ctypes.CDLL(None).prctl(4, int(sys.argv[1]), 0, 0, 0); time.sleep(120)",
          p.volcable ? "1" : "0", "--user-data-dir=" + perfil};
      std::vector<char*> argv;
      for (auto& a : orden) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      if (posix_spawnp(&pid, "setpriv", nullptr, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
      // Ready once python runs and, when not dumpable, has said so.
      const auto proc = "/proc/" + std::to_string(pid);
      EXPECT_TRUE(prueba::esperar_hasta([&] {
        struct stat st {};
        return prueba::leer_archivo(proc + "/cmdline").starts_with("/usr/bin/python3") &&
               stat((proc + "/status").c_str(), &st) == 0 && st.st_uid == (p.volcable ? p.uid : 0);
      }));
    }
  }
  ~ProcesosDe() {
    for (pid_t pid : pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::vector<pid_t> pids;
};

// The scan as seen by a process of user `uid` (a child that takes on that user).
std::vector<uint32_t> pids_vistos_por(uid_t uid, const std::vector<std::string>& rutas) {
  int tubo[2];
  if (pipe(tubo) != 0) return {};
  const pid_t hijo = fork();
  if (hijo == 0) {
    close(tubo[0]);
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(1);
    for (const auto& p : procesos_de_perfiles(rutas)) (void)!write(tubo[1], &p.pid, sizeof p.pid);
    _exit(0);
  }
  close(tubo[1]);
  std::vector<uint32_t> pids;
  uint32_t pid;
  while (read(tubo[0], &pid, sizeof pid) == sizeof pid) pids.push_back(pid);
  close(tubo[0]);
  waitpid(hijo, nullptr, 0);
  return pids;
}

// Only the current user's processes are the profile's: another user's with the same marker
// is neither open nor closed, also when a process of the user is not dumpable.
TEST(ProcesosPorUsuario, SoloLosDelUsuarioActual) {
  if (geteuid() != 0) OMITIR("needs root: the stand-ins run as other users");
  if (access("/usr/bin/python3", X_OK) != 0) OMITIR("needs /usr/bin/python3 (scripts/dependencias.sh installs it)");
  prueba::CarpetaTemporal carpeta;
  const std::string perfil = (carpeta.ruta / "Perfil Prueba").string();
  const std::vector<std::string> rutas = {perfil};
  ProcesosDe procesos({{4243, true}, {4243, false}, {4244, true}}, perfil);
  ASSERT_EQ(procesos.pids.size(), 3u);
  const auto a = static_cast<uint32_t>(procesos.pids[0]), b = static_cast<uint32_t>(procesos.pids[1]);
  EXPECT_EQ(pids_vistos_por(4243, rutas), (std::vector<uint32_t>{std::min(a, b), std::max(a, b)}));
  EXPECT_EQ(pids_vistos_por(4244, rutas), (std::vector<uint32_t>{static_cast<uint32_t>(procesos.pids[2])}));
  EXPECT_TRUE(procesos_de_perfiles(rutas).empty());
  // Nor is another user's process signalled.
  EXPECT_FALSE(senalar_proceso_de_perfiles(static_cast<uint32_t>(procesos.pids[2]), SIGKILL, rutas));
  EXPECT_EQ(::kill(procesos.pids[2], 0), 0);
}

}  // namespace
}  // namespace duvanta
