// Stand-in browsers: shell scripts on a temporary PATH that record their arguments, start
// two helpers carrying "--type=" and stay alive until they are closed. Once started, nothing
// forks again: a forked child carries its parent's command line until it execs, so a scan
// at that moment would count it as one more process of the profile.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/config.hpp"

#include <algorithm>
#include <set>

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

struct NavegadoresSuplentes : ::testing::Test {
  prueba::CarpetaTemporal carpeta;
  std::filesystem::path bin = carpeta.ruta / "bin";
  std::filesystem::path ajustes = carpeta.ruta / "config" / "Duvanta";
  // Only this test's profiles: other tests' processes are never touched.
  std::string marca = ajustes.string() + "/Perfil ";
  SistemaLinux sistema{ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", bin.string()},
                                           {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                           {"HOME", carpeta.ruta.string()}})};
  std::vector<Senal> senales;
  EnviarSenal grabar = [this](uint32_t pid, int senal) {
    senales.push_back({pid, senal});
    enviar_senal_real(pid, senal);
  };

  ~NavegadoresSuplentes() override { cerrar_con_marca(marca, reloj_falso_); }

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
      procesos = procesos_con_marca(marca);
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

  // The marker is compared without regard to case, and the program's own scan sees them.
  std::string mayusculas = marca;
  std::ranges::transform(mayusculas, mayusculas.begin(), ::toupper);
  EXPECT_EQ(procesos_con_marca(mayusculas), procesos);
  const auto todos = sistema.procesos_del_perfil();
  for (const auto& p : procesos) EXPECT_TRUE(std::ranges::find(todos, p) != todos.end());

  // The polite request reaches the main process only, and nothing is forced.
  cerrar_con_marca(marca, reloj_real(), grabar);
  EXPECT_EQ(senales, (std::vector<Senal>{{*pid, SIGTERM}}));
  EXPECT_TRUE(procesos_con_marca(marca).empty());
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
  cerrar_con_marca(marca, reloj, grabar);

  std::set<Senal> esperadas = {{*pid, SIGTERM}};
  for (const auto& p : procesos) esperadas.insert({p.pid, SIGKILL});
  EXPECT_EQ(std::set<Senal>(senales.begin(), senales.end()), esperadas);
  ASSERT_FALSE(senales.empty());
  EXPECT_EQ(senales.front(), (Senal{*pid, SIGTERM}));
  EXPECT_EQ(reloj.transcurrido(), 6000ms);
  EXPECT_TRUE(prueba::esperar_hasta([&] { return procesos_con_marca(marca).empty(); }));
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
  ProcesosDe(const std::vector<Uno>& procesos, const std::string& marca) {
    for (const auto& p : procesos) {
      const std::string id = std::to_string(p.uid);
      std::vector<std::string> orden = {
          "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "/usr/bin/python3", "-c",
          "import ctypes, sys, time; ctypes.CDLL(None).prctl(4, int(sys.argv[1]), 0, 0, 0); time.sleep(120)",
          p.volcable ? "1" : "0", marca};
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
std::vector<uint32_t> pids_vistos_por(uid_t uid, const std::string& marca) {
  int tubo[2];
  if (pipe(tubo) != 0) return {};
  const pid_t hijo = fork();
  if (hijo == 0) {
    close(tubo[0]);
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(1);
    for (const auto& p : procesos_con_marca(marca)) (void)!write(tubo[1], &p.pid, sizeof p.pid);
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
  const std::string marca = (carpeta.ruta / "Perfil Prueba").string();
  ProcesosDe procesos({{4243, true}, {4243, false}, {4244, true}}, marca);
  ASSERT_EQ(procesos.pids.size(), 3u);
  const auto a = static_cast<uint32_t>(procesos.pids[0]), b = static_cast<uint32_t>(procesos.pids[1]);
  EXPECT_EQ(pids_vistos_por(4243, marca), (std::vector<uint32_t>{std::min(a, b), std::max(a, b)}));
  EXPECT_EQ(pids_vistos_por(4244, marca), (std::vector<uint32_t>{static_cast<uint32_t>(procesos.pids[2])}));
  EXPECT_TRUE(procesos_con_marca(marca).empty());
}

}  // namespace
}  // namespace duvanta
