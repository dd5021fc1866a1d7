#include "actualizacion/actualizacion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "actualizacion/par_de_claves.hpp"
#include "actualizacion/scripts_actualizacion.hpp"
#include "actualizacion/sistema_actualizacion.hpp"
#include "lib/carpeta_ajustes.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"
#include "fakes/leer_archivo.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/variable_entorno.hpp"
#include "lib/ejecutor.hpp"
#include "lib/powershell.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;
using prueba::leer_archivo;
using nlohmann::json;
using Args = std::vector<std::string>;

// The label goes both into the settings and into the signatures publicar() makes; if the two
// differed, no published file would verify.
const std::string ETIQUETA = "duvanta-prueba";
const std::string SITIO = "ormelia.test";
// Download addresses are built from this prefix, and it must stay on the host in SITIO, since an
// address outside that host is refused before anything is downloaded.
const std::string PREFIJO = "https://ormelia.test/";
const std::string URL_VERSION = "https://ormelia.test/repo/windows/duvanta/version.json";
const std::string PROGRAMA_VIEJO = "MZ programa 1.7.0";

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends and the next line can already read the file.
void escribir(const fs::path& ruta, std::string_view texto) {
  std::ofstream(ruta, std::ios::binary) << texto;
}

// The whole update against a stand-in powershell.exe on PATH that downloads from local
// files, with a real temporary folder and a real program file.
struct Actualizacion : ::testing::Test {
  // Must stay the first member: members are initialised in declaration order, and the paths and
  // environment values below are built from raiz.ruta.
  prueba::CarpetaTemporal raiz;
  fs::path temporal = raiz.ruta / "tmp";
  fs::path bin = raiz.ruta / "bin";
  fs::path descargas = raiz.ruta / "descargas";
  fs::path carpeta_programa = raiz.ruta / "Duvanta";
  fs::path programa = carpeta_programa / "Duvanta.exe";
  fs::path registro = raiz.ruta / "llamadas.jsonl";
  prueba::VariableEntorno path{"PATH", ""};
  prueba::VariableEntorno var_registro{"DUVANTA_PRUEBA_REGISTRO", registro.string()};
  prueba::VariableEntorno var_descargas{"DUVANTA_PRUEBA_DESCARGAS", descargas.string()};
  prueba::VariableEntorno var_modo{"DUVANTA_PRUEBA_MODO", ""};

  prueba::ParDeClaves claves;
  prueba::RelojFalso reloj;
  std::vector<std::string> avisos;
  // Optional hook called from inside the update at each notice, which lets a test change files or
  // remove programs at an exact step.
  std::function<void(const std::string&)> al_avisar;
  std::vector<int> salidas;
  // What stopping the session answers. It is a success by default; a test assigns a failure to see
  // the update give up.
  Resultado<void> parada;
  bool sesion_detenida = false;
  // Declared after the members it reads, such as claves.publica. The callbacks capture `this`, so
  // they are valid only while the fixture lives. `terminar` merely records the exit code, so
  // aplicar_actualizacion returns to the test instead of ending the process, and the pid 4242
  // reappears in the updater's command and in the manifest's file name.
  EntornoActualizacion entorno{
      .ajustes = {URL_VERSION, SITIO, PREFIJO, ETIQUETA, claves.publica, "windows"},
      .ejecutor = ejecutor_real(),
      .reloj = reloj,
      .carpeta_temporal = temporal,
      .pid = 4242,
      .ruta_ejecutable = [this]() -> Resultado<fs::path> { return programa; },
      .avisar =
          [this](const std::string& texto) {
            // Recorded before the hook runs, so the list is complete even for the notice that the
            // hook reacts to.
            avisos.push_back(texto);
            if (al_avisar) al_avisar(texto);
          },
      .detener_sesion =
          [this] {
            // Set even when `parada` is a failure: the flag means that a stop was asked for, not
            // that it worked.
            sesion_detenida = true;
            return parada;
          },
      .lanzar =
          [](const std::string& programa, const std::vector<std::string>& argumentos) {
            // Really starts the process and does not wait for it, which is why tests poll the log
            // for the updater's call.
            return ejecutor_real().lanzar_oculto(programa, argumentos);
          },
      .terminar = [this](int codigo) { salidas.push_back(codigo); },
  };

  void SetUp() override {
    for (const auto& d : {temporal, bin, descargas, carpeta_programa}) fs::create_directories(d);
    // The link's name is what the PATH lookup matches, so the update finds the script under the
    // name powershell.exe. The system folders stay on PATH behind it.
    fs::create_symlink(fs::path(__FILE__).parent_path() / "powershell_falso.py",
                       bin / "powershell.exe");
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    escribir(programa, PROGRAMA_VIEJO);
    // Mode 0750 is set explicitly so that a test can tell whether the replaced program kept the
    // old file's permissions or just got the defaults of a new file.
    fs::permissions(programa, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // A release of `version` whose two files are in the download folder, both signed.
  Version publicar(const std::string& version, const std::string& portable,
                   const std::string& instalador) {
    // Signatures are computed from the strings passed in, not from the files, so a test that
    // rewrites a file after this call gets content that no longer matches its signature.
    escribir(descargas / "portable.exe", portable);
    escribir(descargas / "setup.exe", instalador);
    // Each file carries two signatures: one over label, version and hash, and one that also binds
    // system and kind. Both are valid here, so a test can spoil one alone.
    return Version{version,
                   "2026-12-15",
                   {"Nota"},
                   {PREFIJO + "descargas/portable.exe", claves.firmar(ETIQUETA, version, portable),
                    claves.firmar_clase(ETIQUETA, "windows-portable", version, portable)},
                   {PREFIJO + "descargas/setup.exe", claves.firmar(ETIQUETA, version, instalador),
                    claves.firmar_clase(ETIQUETA, "windows-instalador", version, instalador)}};
  }

  // The stand-in's calls so far; a line still being written is not one yet.
  std::vector<Args> llamadas() {
    std::vector<Args> out;
    // Keeps the text alive for the string_view that walks over it.
    const std::string texto = leer_archivo(registro);
    std::string_view todo = texto;
    // Takes one line per pass and drops it together with its newline. With "A\nB\nC" in the log, A
    // and B are parsed and C is left out, because parsing half a JSON line would throw.
    for (size_t fin; (fin = todo.find('\n')) != todo.npos; todo.remove_prefix(fin + 1))
      out.push_back(json::parse(todo.substr(0, fin))["args"].get<Args>());
    return out;
  }

  // The updater is not waited for: its call shows up when it has started.
  std::vector<Args> llamadas_con_actualizador(size_t total) {
    // Waits for at least `total` calls, for up to 30 seconds, and records a failure if they do not
    // come.
    EXPECT_TRUE(prueba::esperar_hasta([&] { return llamadas().size() >= total; },
                                      std::chrono::seconds(30)));
    // Reads the log afresh and returns everything in it, so the caller's exact size check also
    // catches a call too many.
    return llamadas();
  }

  // Names without their folder; tests use it to see that nothing was left behind.
  std::vector<fs::path> en_temporal() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temporal)) out.push_back(e.path().filename());
    return out;
  }

  // The full argument list expected for one download. The script text comes from script_descarga
  // itself, so comparing with it checks address, target and time limit, not the wording of the
  // script.
  Args descarga(const std::string& url, const fs::path& destino, int segundos) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
            script_descarga(url, destino, segundos)};
  }
};

// The two contents differ in text and length (3018 and 3020 bytes), so installing one in place of
// the other would show.
const std::string NUEVO = std::string("MZ programa 1.8.0 ") + std::string(3000, 'n');
const std::string INSTALADOR = std::string("MZ instalador 1.8.0 ") + std::string(3000, 'i');

// With no uninstall.exe beside the program the copy counts as portable, and the update replaces
// the program file itself.
TEST_F(Actualizacion, PortableCambiaElArchivoYGuardaElViejo) {
  const Version v = publicar("1.8.0", NUEVO, INSTALADOR);
  ASSERT_TRUE(aplicar_actualizacion(entorno, v));

  EXPECT_TRUE(sesion_detenida);
  EXPECT_EQ(salidas, (std::vector<int>{0}));
  EXPECT_EQ(avisos, (std::vector<std::string>{std::string(AVISO_DESCARGANDO),
                                              std::string(AVISO_VERIFICANDO),
                                              std::string(AVISO_INSTALANDO)}));
  EXPECT_EQ(leer_archivo(programa), NUEVO);
  // The new file must take over the 0750 that SetUp gave the old one.
  EXPECT_EQ(fs::status(programa).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The old program is kept under this name until limpiar_actualizacion removes it at the next
  // start.
  const fs::path viejo = carpeta_programa / "Duvanta.exe.old";
  EXPECT_EQ(leer_archivo(viejo), PROGRAMA_VIEJO);
  EXPECT_THAT(en_temporal(), ::testing::IsEmpty());  // the download is gone after the copy

  // Two calls are expected: the download, which has finished by now, and the updater, which may
  // still be starting.
  const auto l = llamadas_con_actualizador(2);
  ASSERT_EQ(l.size(), 2u);
  // Program files get 300 seconds to download; the manifest gets 30.
  EXPECT_EQ(l[0], descarga(PREFIJO + "descargas/portable.exe",
                           temporal / "Duvanta-1.8.0-portable.exe", 300));
  // Both paths end up inside PowerShell code, so they are expected in the quoted form that
  // comillas_ps gives.
  const std::string log = comillas_ps((temporal / "duvanta-actualizacion.log").string());
  const std::string prog = comillas_ps(programa.string());
  // The order inside the command matters: it waits for process 4242 to end before starting the
  // program again. `-ErrorAction Stop` turns a failed start into an exception, so the catch block
  // logs it and "listo" is not written.
  EXPECT_EQ(l[1], (Args{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                        "-WindowStyle", "Hidden", "-Command",
                        "$r = " + log +
                            "; try { Add-Content -LiteralPath $r ((Get-Date -Format s) + ' inicio'); "
                            "Wait-Process -Id 4242 -ErrorAction SilentlyContinue; Start-Process "
                            "-FilePath " + prog + " -ErrorAction Stop; Add-Content -LiteralPath $r "
                            "((Get-Date -Format s) + ' listo') } catch { Add-Content -LiteralPath $r "
                            "((Get-Date -Format s) + ' error: ' + $_) }"}));

  // The next start removes the old program file, and a second clean-up is harmless.
  limpiar_actualizacion(programa);
  EXPECT_FALSE(fs::exists(viejo));
  limpiar_actualizacion(programa);
  // The clean-up also accepts a failed lookup of the program's own path, and then leaves the
  // program alone.
  limpiar_actualizacion(fallo("sin ruta"));
  EXPECT_EQ(leer_archivo(programa), NUEVO);
}

// An uninstall.exe beside the program marks an installed copy, so the installer is downloaded and
// run instead of swapping the file.
TEST_F(Actualizacion, InstaladaEjecutaElInstaladorConS) {
  escribir(carpeta_programa / "uninstall.exe", "u");
  const Version v = publicar("1.8.0", NUEVO, INSTALADOR);
  ASSERT_TRUE(aplicar_actualizacion(entorno, v));

  EXPECT_EQ(salidas, (std::vector<int>{0}));
  EXPECT_EQ(leer_archivo(programa), PROGRAMA_VIEJO);  // the installer changes it, after we are gone
  EXPECT_FALSE(fs::exists(carpeta_programa / "Duvanta.exe.old"));
  // The setup file has to outlive the call, because the updater runs it later and deletes it
  // itself.
  const fs::path instalador = temporal / "Duvanta-1.8.0-setup.exe";
  EXPECT_EQ(leer_archivo(instalador), INSTALADOR);

  const auto l = llamadas_con_actualizador(2);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], descarga(PREFIJO + "descargas/setup.exe", instalador, 300));
  // The sequence is: wait for process 4242, run the installer silently, start the program, delete
  // the installer. Without `-Wait` after '/S' the program could start while its files are still
  // being replaced.
  EXPECT_THAT(l[1].back(),
              ::testing::HasSubstr("Wait-Process -Id 4242 -ErrorAction SilentlyContinue; "
                                   "Start-Process -FilePath " + comillas_ps(instalador.string()) +
                                   " -ArgumentList '/S' -Wait; Start-Process -FilePath " +
                                   comillas_ps(programa.string()) + "; Remove-Item -LiteralPath " +
                                   comillas_ps(instalador.string()) +
                                   " -ErrorAction SilentlyContinue; Add-Content"));
}

// Each case starts from a valid signed release, spoils one thing in `preparar`, and must end in
// the given error with the installed program untouched.
TEST_F(Actualizacion, LoQueNoPasaLaComprobacionNoSeInstala) {
  const fs::path destino = temporal / "Duvanta-1.8.0-portable.exe";
  const fs::path ajeno = raiz.ruta / "ajeno.txt";
  const struct {
    std::string nombre;
    std::function<void(Version&)> preparar;
    std::string error;
    // Calls expected in the log: 0 when the update is refused before downloading, 1 when the
    // download ran and its result was rejected.
    size_t llamadas;
  } casos[] = {
      {"archivo alterado",
       [&](Version&) { escribir(descargas / "portable.exe", NUEVO + "x"); },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"descarga truncada", [&](Version&) { ::setenv("DUVANTA_PRUEBA_MODO", "truncar", 1); },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"firmado para otra versión",
       [&](Version& v) { v.portable.firma_clase = claves.firmar_clase(ETIQUETA, "windows-portable", "1.8.1", NUEVO); },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"firma de otra clave",
       [&](Version& v) {
         // A new key pair signs exactly the right message, so only the key can make this fail.
         v.portable.firma_clase = prueba::ParDeClaves().firmar_clase(ETIQUETA, "windows-portable", "1.8.0", NUEVO);
       },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"firma ilegible", [&](Version& v) { v.portable.firma_clase = "no es base64"; },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"firma de instalador en el hueco portable",
       [&](Version& v) {
         // Same bytes, version and key, but signed as an installer: the kind is part of the signed
         // message, so the signature does not fit the portable slot.
         v.portable.firma_clase = claves.firmar_clase(ETIQUETA, "windows-instalador", "1.8.0", NUEVO);
       },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"firma de otro sistema",
       [&](Version& v) { v.portable.firma_clase = claves.firmar_clase(ETIQUETA, "linux-portable", "1.8.0", NUEVO); },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"solo la firma sin clase", [&](Version& v) { v.portable.firma_clase.clear(); },
       std::string(TEXTO_FIRMA_INVALIDA), 1},
      {"versión más antigua", [&](Version& v) { v.version = "1.6.9"; },
       "La versión 1.6.9 no es más nueva que la que tienes (1.7.0): no se instaló.", 0},
      {"la misma versión", [&](Version& v) { v.version = "1.7"; },
       "La versión 1.7 no es más nueva que la que tienes (1.7.0): no se instaló.", 0},
      {"ruta temporal es un enlace",
       [&](Version&) {
         // The link stands where the download would be written. The update must refuse without
         // writing through it, and the target's text is compared later.
         escribir(ajeno, "de otro");
         fs::create_symlink(ajeno, destino);
       },
       std::string(TEXTO_SIN_DESCARGA), 0},
      {"la descarga deja un enlace",
       [&](Version&) { ::setenv("DUVANTA_PRUEBA_MODO", "enlace", 1); },
       std::error_code(ELOOP, std::generic_category()).message(), 1},
      {"descarga fallida", [&](Version&) { fs::remove(descargas / "portable.exe"); },
       std::string(TEXTO_SIN_DESCARGA), 1},
      {"dirección fuera del sitio",
       [&](Version& v) { v.portable.url = "https://ormelia.test.evil.test/descargas/portable.exe"; },
       "La dirección de descarga no es de ormelia.test.", 0},
      {"parada fallida", [&](Version&) { parada = fallo("poisoned lock: another task failed inside"); },
       "poisoned lock: another task failed inside", 0},
  };
  // The cases share one fixture, so everything an earlier case may have changed is reset before
  // the next one.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ::setenv("DUVANTA_PRUEBA_MODO", "", 1);
    fs::remove(registro);
    // For a link, fs::remove deletes the link itself and not the file it points to.
    for (const auto& e : fs::directory_iterator(temporal)) fs::remove(e.path());
    avisos.clear();
    parada = {};
    // Publishing again restores the download files that an earlier case altered or deleted. It has
    // to come before `preparar`, which would otherwise be undone.
    Version v = publicar("1.8.0", NUEVO, INSTALADOR);
    c.preparar(v);

    sesion_detenida = false;
    auto r = aplicar_actualizacion(entorno, v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // An older or equal version is refused before the session is touched.
    EXPECT_EQ(sesion_detenida, !c.error.starts_with("La versión"));
    // An address off the site and a failed stop both expect 0 calls although the session stop was
    // requested: both are settled before the download starts.
    EXPECT_EQ(llamadas().size(), c.llamadas);
    // After a refusal the old program is in place, no .old or .nuevo file lies beside it, and the
    // application was not told to exit.
    EXPECT_EQ(leer_archivo(programa), PROGRAMA_VIEJO);
    EXPECT_FALSE(fs::exists(carpeta_programa / "Duvanta.exe.old"));
    EXPECT_FALSE(fs::exists(carpeta_programa / "Duvanta.exe.nuevo"));
    EXPECT_TRUE(salidas.empty());
    // Refusals over version, address or session stop come before the first notice. The link case
    // also makes no call but is left out, as its error is the one for a failed download.
    if (c.llamadas == 0 && c.error != TEXTO_SIN_DESCARGA) {
      EXPECT_TRUE(avisos.empty());
    }
    // Nothing that failed a check stays where the next step could pick it up.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destino))) << c.nombre;
    // The file exists from the link case onwards and is not reset, so the later cases check it
    // too.
    if (fs::exists(ajeno)) {
      EXPECT_EQ(leer_archivo(ajeno), "de otro");
    }
  }
}

// What gets installed must be the bytes that passed the check, whatever the path holds afterwards.
TEST_F(Actualizacion, SeInstalaLoQueSeComprobo) {
  // Someone rewrites the downloaded file once its check has passed.
  for (bool instalada : {false, true}) {
    SCOPED_TRACE(instalada ? "instalada" : "portable");
    // Turns the copy into an installed one for the second pass. The file stays, so the portable
    // pass has to come first.
    if (instalada) escribir(carpeta_programa / "uninstall.exe", "u");
    const fs::path destino =
        temporal / (instalada ? "Duvanta-1.8.0-setup.exe" : "Duvanta-1.8.0-portable.exe");
    // Set anew in each pass because it captures `destino`, which lives only for that pass.
    al_avisar = [&](const std::string& aviso) {
      if (aviso != AVISO_INSTALANDO) return;
      escribir(temporal / "cambiado", "MZ malicioso");
      // Renaming puts a different file under the same name in one step; a handle opened earlier
      // would still read the old content.
      fs::rename(temporal / "cambiado", destino);
    };
    const Version v = publicar("1.8.0", NUEVO, INSTALADOR);
    ASSERT_TRUE(aplicar_actualizacion(entorno, v));
    if (instalada) {
      // The updater runs this path later, so the checked content must be back there by the time
      // the call returns.
      EXPECT_EQ(leer_archivo(destino), INSTALADOR);
    } else {
      EXPECT_EQ(leer_archivo(programa), NUEVO);
    }
  }
}

TEST_F(Actualizacion, SiLaCopiaFallaVuelveElProgramaViejo) {
  // Files may grow to 4 KiB only in this process, so writing the 64 KiB program fails.
  const std::string grande(64 * 1024, 'g');
  // Published before the limit is lowered, because this writes the 64 KiB file from the test's own
  // process.
  const Version v = publicar("1.8.0", grande, INSTALADOR);
  ::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ would normally end the process when a write passes the limit. With the signal ignored,
  // the write fails with EFBIG and the update can react to it.
  rlimit antes;
  ::getrlimit(RLIMIT_FSIZE, &antes);
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
  // restored without special rights.
  rlimit tope = antes;
  tope.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &tope);
  // The result is checked only after the limit is back, since a failing ASSERT returns at once and
  // would leave it in force for later tests.
  auto r = aplicar_actualizacion(entorno, v);
  ::setrlimit(RLIMIT_FSIZE, &antes);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se pudo copiar la nueva versión: " +
                           std::error_code(EFBIG, std::generic_category()).message());
  // The old program has to be back under its own name, with neither the .old file nor a partial
  // .nuevo remaining.
  EXPECT_EQ(leer_archivo(programa), PROGRAMA_VIEJO);
  EXPECT_FALSE(fs::exists(carpeta_programa / "Duvanta.exe.old"));
  EXPECT_FALSE(fs::exists(carpeta_programa / "Duvanta.exe.nuevo"));
  EXPECT_TRUE(salidas.empty());
}

TEST_F(Actualizacion, ProgramaQueNoSePuedeApartar) {
  // A folder that cannot be removed stands where the old program file must go.
  fs::create_directories(carpeta_programa / "Duvanta.exe.old" / "ocupado");
  auto r = aplicar_actualizacion(entorno, publicar("1.8.0", NUEVO, INSTALADOR));
  ASSERT_FALSE(r);
  // Renaming a file onto a folder fails with EISDIR. The inner folder keeps the outer one from
  // being deleted as an empty one would be.
  EXPECT_EQ(r.error(), "No se pudo reemplazar el programa: " +
                           std::error_code(EISDIR, std::generic_category()).message());
  EXPECT_EQ(leer_archivo(programa), PROGRAMA_VIEJO);
  EXPECT_TRUE(salidas.empty());
}

TEST_F(Actualizacion, SinActualizadorNoTermina) {
  // PowerShell disappears once the new program file is in place.
  al_avisar = [&](const std::string& aviso) {
    // Removed at this notice and not earlier because the download needs it too; from here on only
    // the launch of the updater can fail.
    if (aviso == AVISO_INSTALANDO) fs::remove(bin / "powershell.exe");
  };
  auto r = aplicar_actualizacion(entorno, publicar("1.8.0", NUEVO, INSTALADOR));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se pudo iniciar la actualización: " +
                           std::error_code(ENOENT, std::generic_category()).message());
  // Without an updater nothing would start the program again, so the application must keep
  // running.
  EXPECT_TRUE(salidas.empty());
  EXPECT_EQ(leer_archivo(programa), NUEVO);  // starts at the next launch
}

// Covers the version lookup: what is offered, what counts as an error, and when a second attempt
// is made.
TEST_F(Actualizacion, BuscarActualizacion) {
  const fs::path manifiesto = temporal / "duvanta-version-4242.json";
  const std::string nueva =
      version_a_json(publicar("1.8.0", NUEVO, INSTALADOR)).dump();
  // "1.7" has to compare equal to the running 1.7.0, so it is not offered.
  const std::string igual = version_a_json(publicar("1.7", NUEVO, INSTALADOR)).dump();
  const std::string no_disponible = "No se pudo consultar ormelia.test. Revisa la conexión a internet.";
  const struct {
    // A manifest of "-" means that no file is served at all, whereas an empty string serves an
    // empty file; the first is a failed query, the second an invalid answer.
    std::string nombre, manifiesto, modo;
    bool hay_powershell;
    // Three outcomes: a version, an empty optional when nothing is newer, or an error text.
    Resultado<std::optional<std::string>> esperado;  // the version offered
    size_t llamadas;
  } casos[] = {
      {"más nueva", "\xEF\xBB\xBF\n" + nueva + "\n", "", true, std::optional<std::string>("1.8.0"), 1},
      {"la misma", igual, "", true, std::optional<std::string>(), 1},
      {"falla y luego responde", nueva, "fallar_primera", true, std::optional<std::string>("1.8.0"), 2},
      {"no válida", nueva + ",", "", true, fallo("La respuesta de ormelia.test no es válida."), 1},
      {"vacía", "", "", true, fallo("La respuesta de ormelia.test no es válida."), 1},
      {"sin respuesta", "-", "", true, fallo(no_disponible), 2},
      {"sin PowerShell", nueva, "", false, fallo(no_disponible), 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(registro);
    reloj.dormidas.clear();
    ::setenv("DUVANTA_PRUEBA_MODO", c.modo.c_str(), 1);
    fs::remove(descargas / "version.json");
    if (c.manifiesto != "-") escribir(descargas / "version.json", c.manifiesto);
    // Not restored afterwards, so the case without PowerShell must remain the last one.
    if (!c.hay_powershell) fs::remove(bin / "powershell.exe");
    // A program killed while the retry waits leaves nothing behind either.
    std::optional<std::vector<fs::path>> en_la_espera;
    // Looks into the temporary folder during the wait itself. The optional stays empty if the code
    // never sleeps, and the check below is then skipped.
    reloj.al_dormir = [&](auto) { en_la_espera = en_temporal(); };

    auto r = buscar_actualizacion(entorno);
    // The hook refers to a variable of this pass, so it is taken off before that variable goes
    // away.
    reloj.al_dormir = {};
    if (en_la_espera) EXPECT_THAT(*en_la_espera, ::testing::IsEmpty());
    // Must stop the test on a mismatch: the branches below read the value or the error on both
    // sides.
    ASSERT_EQ(r.has_value(), c.esperado.has_value());
    if (r) {
      EXPECT_EQ(r->has_value(), c.esperado->has_value());
      if (r->has_value()) {
        // Compares the whole manifest, not just the version; the cases that offer one all serve
        // `nueva`.
        EXPECT_EQ(**r, *leer_manifiesto(nueva));
      }
    } else {
      EXPECT_EQ(r.error(), c.esperado.error());
    }
    const auto l = llamadas();
    EXPECT_EQ(l.size(), c.llamadas);
    for (const auto& args : l) EXPECT_EQ(args, descarga(URL_VERSION, manifiesto, 30));
    // A query that fails is tried once more, while an answer that arrives but is invalid is not.
    // Without PowerShell the log stays at 0 calls, yet the failed start still leads to a retry,
    // hence the second condition.
    const bool reintento = c.llamadas == 2 || !c.hay_powershell;
    // Exactly one wait of 3 seconds per retry; the fake clock notes it down.
    EXPECT_EQ(reloj.dormidas, reintento ? std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)}
                                        : std::vector<std::chrono::milliseconds>{});
    EXPECT_THAT(en_temporal(), ::testing::IsEmpty());
  }
}

// The update's files go to a folder of the user's own, never to names any account could
// create first in a shared folder; without a home folder there is none, and the update says so.
TEST(CarpetaDeDescargas, DelUsuarioYSoloSuya) {
  prueba::CarpetaTemporal tmp;
  namespace fs = std::filesystem;
  // Keeps only the nine read, write and execute bits, so special bits do not disturb the
  // comparison.
  const auto modo = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  {
    prueba::VariableEntorno cache("XDG_CACHE_HOME", (tmp.ruta / "cache").string());
    fs::create_directories(tmp.ruta / "cache" / "Duvanta");
    // The folder already exists and is open to everyone; the call must tighten it to 0700, not
    // just accept it.
    fs::permissions(tmp.ruta / "cache" / "Duvanta", fs::perms(0777));
    EXPECT_EQ(carpeta_de_descargas(), Resultado<fs::path>(tmp.ruta / "cache" / "Duvanta"));
    EXPECT_EQ(modo(tmp.ruta / "cache" / "Duvanta"), fs::perms::owner_all);
  }
  {
    // An empty XDG_CACHE_HOME counts as unset, so the folder falls back to .cache under HOME.
    // Nothing below `casa` exists yet, so the missing levels have to be created too.
    prueba::VariableEntorno cache("XDG_CACHE_HOME", "");
    prueba::VariableEntorno casa("HOME", (tmp.ruta / "casa").string());
    EXPECT_EQ(carpeta_de_descargas(), Resultado<fs::path>(tmp.ruta / "casa" / ".cache" / "Duvanta"));
    EXPECT_EQ(modo(tmp.ruta / "casa" / ".cache" / "Duvanta"), fs::perms::owner_all);
  }
  prueba::VariableEntorno cache("XDG_CACHE_HOME", "");
  prueba::VariableEntorno casa("HOME", "");
  EXPECT_EQ(carpeta_de_descargas(), Resultado<fs::path>(fallo(std::string(TEXTO_SIN_CARPETA_PERSONAL))));
}

}  // namespace
}  // namespace duvanta
