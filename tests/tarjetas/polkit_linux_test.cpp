// The one consent on Linux with a stand-in pkexec that records its command line and runs it
// (the test runs as root, as pkexec would after the prompt).
#include "tarjetas/polkit_linux.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/omitir.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/variable_entorno.hpp"
#include "aplicacion/comandos.hpp"
#include "fakes/shell_grabador.hpp"
#include "plataforma/sistema_linux.hpp"
#include "tarjetas/encender_tarjeta.hpp"
#include "tarjetas/nombres_enlace.hpp"
#include "tarjetas/trabajador_linux.hpp"
#include "lib/trabajador/lanzador.hpp"
#include "lib/posix.hpp"
#include <sys/file.h>
#include <csignal>

namespace duvanta {
namespace {

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A pkexec that appends its arguments (0x1f between them) to "registro" beside it and then
// runs them for the user named in "uid" beside it (else this process's), or, with a file
// "rechazar" beside it, refuses as a dismissed prompt does.
constexpr const char* PKEXEC = R"SH(#!/bin/sh
aqui=$(dirname "$0")
{ printf 'pkexec'; for a in "$@"; do printf '\037%s' "$a"; done; printf '\n'; } >>"$aqui/registro"
[ -e "$aqui/rechazar" ] && exit 126
PKEXEC_UID=$(cat "$aqui/uid" 2>/dev/null || id -u) exec "$@"
)SH";

struct Consentimiento {
  prueba::CarpetaTemporal tmp;
  RutasElevacion rutas;
  std::filesystem::path programa;
  prueba::RelojFalso reloj;

  Consentimiento() {
    chmod(tmp.ruta.c_str(), 0755);
    rutas.carpeta_copia = tmp.ruta / "libexec" / "duvanta";
    rutas.carpeta_politica = tmp.ruta / "acciones";
    rutas.pkexec = (tmp.ruta / "pkexec").string();
    std::ofstream(rutas.pkexec) << PKEXEC;
    chmod(rutas.pkexec.c_str(), 0755);
    programa = tmp.ruta / "mi programa 'raro'";
    std::filesystem::copy_file(DUVANTA_EXE, programa);
    chmod(programa.c_str(), 0755);  // as a package installs it
  }
  SistemaLinux sistema() {
    return SistemaLinux(ejecutor_real(), reloj, leer_entorno_real, lanzar_proceso_visible,
                        {.elevacion = rutas, .programa = programa, .como_root = false});
  }
};

TEST(ConsentimientoLinux, PrepararInstalaLaCopiaYLaPoliticaDeRoot) {
  if (geteuid() != 0) OMITIR("needs root: the stand-in pkexec installs root-owned files");
  Consentimiento c;
  auto sistema = c.sistema();
  EXPECT_FALSE(sistema.tareas_listas());

  ASSERT_EQ(sistema.preparar(), Resultado<void>());
  EXPECT_TRUE(sistema.tareas_listas());
  // One prompt: pkexec runs a fixed installer; the paths and the policy are its arguments.
  const std::string registro = leer(c.tmp.ruta / "registro");
  EXPECT_TRUE(registro.starts_with("pkexec\x1f/bin/sh\x1f-c\x1f")) << registro;
  EXPECT_EQ(registro.find("pkexec\x1f", 1), std::string::npos) << registro;
  EXPECT_NE(registro.find("\x1fsh\x1f" + c.rutas.carpeta_copia.string() + "\x1f" + c.rutas.carpeta_politica.string() +
                          "\x1f"),
            std::string::npos);
  // The program comes open on the installer's input, never by its path.
  EXPECT_EQ(registro.find(c.programa.filename().string()), std::string::npos) << registro;

  for (const auto& [ruta, carpeta] : {std::pair{c.rutas.copia(), false}, {c.rutas.carpeta_copia, true},
                                      {c.rutas.politica(), false}, {c.rutas.registro(), false}}) {
    struct stat st {};
    ASSERT_EQ(lstat(ruta.c_str(), &st), 0) << ruta;
    EXPECT_EQ(st.st_uid, 0u) << ruta;
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << ruta;
    EXPECT_EQ(S_ISDIR(st.st_mode), carpeta) << ruta;
  }
  EXPECT_EQ(leer(c.rutas.copia()), leer(c.programa));
  EXPECT_EQ(leer(c.rutas.registro()), "0\n");

  // The policy lets exactly this copy run, once per switch mode, and names nothing else.
  const std::string politica = leer(c.rutas.politica());
  std::regex ruta_anotada(R"(policykit\.exec\.path">([^<]*)<)");
  std::vector<std::string> rutas, modos;
  for (std::sregex_iterator it(politica.begin(), politica.end(), ruta_anotada), fin; it != fin; ++it)
    rutas.push_back((*it)[1]);
  std::regex modo_anotado(R"(policykit\.exec\.argv1">([^<]*)<)");
  for (std::sregex_iterator it(politica.begin(), politica.end(), modo_anotado), fin; it != fin; ++it)
    modos.push_back((*it)[1]);
  EXPECT_EQ(rutas, std::vector<std::string>(3, c.rutas.copia().string()));
  EXPECT_EQ(modos, (std::vector<std::string>{"--encender", "--apagar", "--ajustar"}));
  EXPECT_NE(politica.find("<allow_active>yes</allow_active>"), std::string::npos);
  EXPECT_EQ(politica.find("<allow_any>yes"), std::string::npos);

  // After a rebuild (another program in the same place) it asks again.
  std::ofstream(c.programa, std::ios::app) << "otro";
  EXPECT_FALSE(sistema.tareas_listas());
  ASSERT_EQ(sistema.preparar(), Resultado<void>());
  EXPECT_TRUE(sistema.tareas_listas());

  // Another user is not ready until they consent too; the first one stays.
  SistemaLinux otro(ejecutor_real(), c.reloj, leer_entorno_real, lanzar_proceso_visible,
                    {.elevacion = c.rutas, .programa = c.programa, .usuario = 4321, .como_root = false});
  EXPECT_FALSE(otro.tareas_listas());
  std::ofstream(c.tmp.ruta / "uid") << "4321";
  ASSERT_EQ(otro.preparar(), Resultado<void>());
  EXPECT_TRUE(otro.tareas_listas());
  EXPECT_TRUE(sistema.tareas_listas());
  EXPECT_EQ(leer(c.rutas.registro()), "0\n4321\n");

  // A copy or a record others may change is not trusted.
  chmod(c.rutas.registro().c_str(), 0666);
  EXPECT_FALSE(sistema.tareas_listas());
  chmod(c.rutas.registro().c_str(), 0644);
  chmod(c.rutas.copia().c_str(), 0777);
  EXPECT_FALSE(sistema.tareas_listas());
}

// A worker the package installed is ready for every user, with no record of users; only
// when it is root's, the same program, and named by the package's own policy.
TEST(ConsentimientoLinux, ElTrabajadorDelPaqueteNoPidePermiso) {
  if (geteuid() != 0) OMITIR("needs root: the package's files are root's");
  Consentimiento c;
  c.rutas.carpeta_copia_paquete = c.tmp.ruta / "usr-libexec" / "duvanta";
  c.rutas.carpeta_politica_paquete = c.tmp.ruta / "acciones-paquete";
  std::filesystem::create_directories(c.rutas.carpeta_copia_paquete);
  std::filesystem::create_directories(c.rutas.carpeta_politica_paquete);
  std::filesystem::copy_file(c.programa, c.rutas.copia_paquete());
  const std::string politica = politica_polkit(c.rutas.copia_paquete(), ACCIONES_PAQUETE);
  std::ofstream(c.rutas.politica_paquete()) << politica;
  SistemaLinux otro(ejecutor_real(), c.reloj, leer_entorno_real, lanzar_proceso_visible,
                    {.elevacion = c.rutas, .programa = c.programa, .usuario = 4321, .como_root = false});
  EXPECT_TRUE(otro.tareas_listas());
  EXPECT_EQ(orden_tarea(c.rutas, c.programa, false, Modo::encender),
            (std::vector<std::string>{c.rutas.pkexec, c.rutas.copia_paquete().string(), "--encender"}));
  EXPECT_FALSE(std::filesystem::exists(c.rutas.carpeta_copia_paquete / "usuarios"));
  // The same worker installs the package's updates, each time for an administrator (kept a
  // while); the consent's copy never installs anything.
  const auto accion = politica.find("<action id=\"org.duvanta.paquete.instalar-actualizacion\">");
  ASSERT_NE(accion, std::string::npos);
  const std::string bloque = politica.substr(accion, politica.find("</action>", accion) - accion);
  for (const std::string quien : {"allow_any", "allow_inactive", "allow_active"})
    EXPECT_NE(bloque.find("<" + quien + ">auth_admin_keep</" + quien + ">"), std::string::npos) << quien;
  EXPECT_NE(bloque.find("exec.path\">" + c.rutas.copia_paquete().string() + "<"), std::string::npos);
  EXPECT_NE(bloque.find("exec.argv1\">--instalar-actualizacion<"), std::string::npos);
  EXPECT_EQ(politica_polkit(c.rutas.copia()).find("instalar-actualizacion"), std::string::npos);

  // What breaks it: another program, a copy or policy others may change, a policy that
  // names another path or carries the consent's actions.
  struct Caso {
    std::string que;
    std::function<void()> romper, arreglar;
  };
  const auto copia = c.rutas.copia_paquete();
  const auto archivo = c.rutas.politica_paquete();
  const Caso casos[] = {
      {"other program", [&] { std::ofstream(copia, std::ios::app) << "x"; },
       [&] { std::filesystem::copy_file(c.programa, copia, std::filesystem::copy_options::overwrite_existing); }},
      {"copy others may change", [&] { chmod(copia.c_str(), 0775); }, [&] { chmod(copia.c_str(), 0755); }},
      {"policy others may change", [&] { chmod(archivo.c_str(), 0666); }, [&] { chmod(archivo.c_str(), 0644); }},
      {"policy for another path", [&] { std::ofstream(archivo) << politica_polkit("/otra/duvanta", ACCIONES_PAQUETE); },
       [&] { std::ofstream(archivo) << politica; }},
      {"the consent's actions", [&] { std::ofstream(archivo) << politica_polkit(copia); },
       [&] { std::ofstream(archivo) << politica; }},
  };
  for (const auto& caso : casos) {
    caso.romper();
    EXPECT_FALSE(otro.tareas_listas()) << caso.que;
    EXPECT_EQ(orden_tarea(c.rutas, c.programa, false, Modo::encender)[1], c.rutas.copia().string()) << caso.que;
    caso.arreglar();
    EXPECT_TRUE(otro.tareas_listas()) << caso.que;
  }
}

TEST(ConsentimientoLinux, ElRegistroNombraAlUsuarioEnUnaLinea) {
  struct Caso {
    std::string texto;
    uid_t uid;
    bool nombra;
  };
  const Caso casos[] = {
      {"1000\n", 1000, true},   {"0\n1000\n", 1000, true}, {"1000", 1000, true},  {"10000\n", 1000, false},
      {"100\n", 1000, false},   {" 1000\n", 1000, false},  {"", 0, false},        {"1000\n", 0, false},
  };
  for (const auto& c : casos) EXPECT_EQ(registro_nombra(c.texto, c.uid), c.nombra) << c.texto << " " << c.uid;
}

// Only a program of root's that nobody else may change and everyone may run is installed;
// the program's path counts for nothing (here a link to a root-only file). Refused before
// any prompt, and by the installer itself when it is handed such a file anyway.
TEST(ConsentimientoLinux, SoloInstalaUnProgramaDelSistemaYNuncaPorSuRuta) {
  if (geteuid() != 0) OMITIR("needs root: the stand-in pkexec installs root-owned files");
  Consentimiento c;
  const auto secreto = c.tmp.ruta / "secreto";
  std::ofstream(secreto) << "solo de root";
  chmod(secreto.c_str(), 0600);
  const auto enlace = c.tmp.ruta / "enlace";
  std::filesystem::create_symlink(secreto, enlace);
  const auto del_usuario = c.tmp.ruta / "del usuario";
  std::filesystem::copy_file(DUVANTA_EXE, del_usuario);
  chmod(del_usuario.c_str(), 0755);
  ASSERT_EQ(chown(del_usuario.c_str(), 4321, 4321), 0);
  const auto escribible = c.tmp.ruta / "escribible";
  std::filesystem::copy_file(DUVANTA_EXE, escribible);
  chmod(escribible.c_str(), 0775);

  for (const auto& programa : {enlace, del_usuario, escribible}) {
    SistemaLinux sistema(ejecutor_real(), c.reloj, leer_entorno_real, lanzar_proceso_visible,
                         {.elevacion = c.rutas, .programa = programa, .como_root = false});
    EXPECT_EQ(sistema.preparar(), Resultado<void>(fallo(std::string(TEXTO_COPIA_NO_INSTALADA)))) << programa;
  }
  EXPECT_FALSE(std::filesystem::exists(c.tmp.ruta / "registro"));  // no prompt

  // The installer run as root, handed those files on its input.
  for (const auto& programa : {enlace, del_usuario, escribible}) {
    std::string orden;
    for (const auto& a : orden_instalar(c.rutas)) orden += "'" + std::regex_replace(a, std::regex("'"), "'\\''") + "' ";
    const int estado = std::system((orden + "<'" + programa.string() + "' 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 3) << programa;
  }
  EXPECT_FALSE(std::filesystem::exists(c.rutas.carpeta_copia));
  EXPECT_FALSE(std::filesystem::exists(c.rutas.politica()));
  EXPECT_EQ(leer(secreto), "solo de root");
}

TEST(ConsentimientoLinux, ConsentimientoNegadoDaElTextoDelPermisoYUnFalloElSuyo) {
  if (geteuid() != 0) OMITIR("needs root: the stand-in pkexec installs root-owned files");
  Consentimiento c;
  std::ofstream(c.tmp.ruta / "rechazar") << "";
  auto sistema = c.sistema();
  EXPECT_EQ(sistema.preparar(), Resultado<void>(fallo(std::string(TEXTO_SIN_PERMISO))));
  EXPECT_FALSE(std::filesystem::exists(c.rutas.copia()));
  EXPECT_FALSE(sistema.tareas_listas());
  // Permission given, but the installer refuses for a reason of its own: its own words, not
  // a refused permission.
  std::filesystem::remove(c.tmp.ruta / "rechazar");
  std::ofstream(c.tmp.ruta / "uid") << "nadie";
  EXPECT_EQ(sistema.preparar(), Resultado<void>(fallo("No sé qué usuario dio el permiso.")));
  EXPECT_FALSE(std::filesystem::exists(c.rutas.copia()));
}

TEST(ConsentimientoLinux, LasTareasCorrenLaCopiaPorPkexecOElProgramaSiYaEsRoot) {
  RutasElevacion rutas;
  EXPECT_EQ(orden_tarea(rutas, "/opt/d/duvanta", false, Modo::encender),
            (std::vector<std::string>{"pkexec", "/usr/local/libexec/duvanta/duvanta", "--encender"}));
  EXPECT_EQ(orden_tarea(rutas, "/opt/d/duvanta", true, Modo::apagar),
            (std::vector<std::string>{"/opt/d/duvanta", "--apagar"}));
  EXPECT_EQ(rutas.politica(), "/usr/share/polkit-1/actions/org.duvanta.tarjetas.policy");
}

// A worker started as root without pkexec sees the adapters the program that started it
// sees, also when that program's environment is not its own process environment.
TEST(ConsentimientoLinux, LaTareaRecibeElEntornoDelPrograma) {
  prueba::CarpetaTemporal tmp;
  prueba::VariableEntorno xdg("XDG_CONFIG_HOME", "/otra/config");
  prueba::VariableEntorno ruta("PATH", "/usr/bin:/bin");
  const std::string casa = (tmp.ruta / "casa").string();
  const auto variables = entorno_tarea([&](const char* n) -> std::optional<std::string> {
    if (std::string_view(n) == "HOME") return casa;
    if (std::string_view(n) == "DUVANTA_TARJETAS_VIRTUALES") return "1";
    return std::nullopt;
  });
  auto fin = lanzar_hijo(
      {.orden = {"/bin/sh", "-c", "echo \"${XDG_CONFIG_HOME-sin}|$HOME|$PATH|$DUVANTA_TARJETAS_VIRTUALES\""},
       .entorno = variables});
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->salida, "sin|" + casa + "|/usr/bin:/bin|1\n");
}

// The program as a user would run it, with a pkexec that clears the environment as the real
// one does and records the descriptors it was given. Every worker run here fails before any
// system change: a refused permission, a worker killed, one still waiting for another run,
// or choices the worker must refuse.
constexpr const char* PKEXEC_LIMPIO = R"SH(#!/bin/sh
aqui=$(dirname "$0")
[ "$1" = /bin/sh ] && PKEXEC_UID=0 exec "$@"
ls -l /proc/$$/fd/ >"$aqui/descriptores"
[ -e "$aqui/rechazar" ] && exit 126
[ -e "$aqui/matar" ] && kill -9 $$
exec env -i "$@"
)SH";

TEST(ConsentimientoLinux, AplicarDaElErrorDelPermisoODelTrabajador) {
  if (geteuid() != 0) OMITIR("needs root: the stand-in pkexec installs root-owned files");
  Consentimiento c;
  std::ofstream(c.rutas.pkexec, std::ios::trunc) << PKEXEC_LIMPIO;
  // The program's folder is not the one a bare environment would give the worker.
  const auto xdg = c.tmp.ruta / "xdg";
  const auto carpeta = xdg / "Duvanta";
  auto entorno = [&](const char* n) -> std::optional<std::string> {
    if (std::string_view(n) == "XDG_CONFIG_HOME") return xdg.string();
    if (std::string_view(n) == "HOME") return (c.tmp.ruta / "casa").string();
    return std::nullopt;
  };
  SistemaLinux sistema(ejecutor_real(), reloj_real(), entorno, lanzar_proceso_visible,
                       {.elevacion = c.rutas, .programa = c.programa, .como_root = false});
  // One that gives up at once on a worker that waits for another run (other tests' workers
  // may hold the lock a moment, so only the case below uses it).
  SistemaLinux impaciente(ejecutor_real(), reloj_real(), entorno, lanzar_proceso_visible,
                          {.elevacion = c.rutas, .programa = c.programa, .como_root = false,
                           .espera_otra_corrida = std::chrono::milliseconds(0)});
  ASSERT_EQ(sistema.preparar(), Resultado<void>());
  Ajustes ajustes(carpeta);
  sistema.usar_eleccion(&ajustes);
  impaciente.usar_eleccion(&ajustes);
  EstadoCompartido estado;
  prueba::ShellGrabador shell;
  Contexto ctx{sistema, ajustes, estado, shell, c.reloj};
  Contexto ctx_impaciente{impaciente, ajustes, estado, shell, c.reloj};
  // Left open by "a library", without close-on-exec: never reaches pkexec.
  const int azar = open("/dev/urandom", O_RDONLY);
  const auto marca = c.tmp.ruta / "marca-heredable";
  const int heredable = open(marca.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(azar, 0);
  ASSERT_GE(heredable, 0);

  struct Caso {
    std::string nombre;
    std::function<void()> preparar;
    std::string error;
    Contexto* contexto = nullptr;
  };
  auto elegir = [&](Config config) { ASSERT_TRUE(ajustes.cambiar([&](Config& c) { c = config; })); };
  Descriptor cerrojo;
  const Caso casos[] = {
      {"permiso negado", [&] { std::ofstream(c.tmp.ruta / "rechazar") << ""; }, std::string(TEXTO_SIN_PERMISO)},
      {"trabajador matado",
       [&] {
         std::filesystem::remove(c.tmp.ruta / "rechazar");
         std::ofstream(c.tmp.ruta / "matar") << "";
       },
       texto_detenido(SIGKILL)},
      {"la misma tarjeta en ambos papeles",
       [&] {
         std::filesystem::remove(c.tmp.ruta / "matar");
         elegir({"B", "B", {}, ""});
       },
       texto_misma_tarjeta("B")},
      // Adapters this computer does not have: refused before anything changes.
      {"tarjeta que no existe", [&] { elegir({"duvanta-no", "B", {}, ""}); }, texto_no_listada("duvanta-no")},
      // Another run holds the lock: the worker says it waits, and the program says so.
      {"otra corrida en curso",
       [&] {
         cerrojo = Descriptor(open(CERROJO_TRABAJADOR, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         ASSERT_EQ(flock(cerrojo.fd(), LOCK_EX), 0);
       },
       std::string(TEXTO_OTRA_CORRIDA), &ctx_impaciente},
  };
  for (const auto& caso : casos) {
    caso.preparar();
    std::filesystem::remove(c.tmp.ruta / "descriptores");
    EXPECT_EQ(despachar("aplicar", caso.contexto ? *caso.contexto : ctx, nullptr),
              Resultado<nlohmann::ordered_json>(fallo(caso.error)))
        << caso.nombre;
    const std::string descriptores = leer(c.tmp.ruta / "descriptores");
    EXPECT_NE(descriptores, "") << caso.nombre;
    EXPECT_EQ(descriptores.find("urandom"), std::string::npos) << descriptores;
    EXPECT_EQ(descriptores.find(marca.filename().string()), std::string::npos) << descriptores;
  }
  cerrojo.cerrar();
  close(azar);
  close(heredable);
}

}  // namespace
}  // namespace duvanta
