// The Linux update end to end: libcurl against an HTTPS server of the test, with a
// certificate authority the test makes and trusts only inside its own namespaces, and the
// installing step running the real package tool on a package the test builds.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <thread>

#include "actualizacion/actualizacion.hpp"
#include "actualizacion/instalador_linux.hpp"
#include "actualizacion/paquete_actualizacion.hpp"
#include "actualizacion/par_de_claves.hpp"
#include "actualizacion/sistema_actualizacion.hpp"
#include "actualizacion/sitio_https.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"
#include "fakes/leer_archivo.hpp"
#include "fakes/reloj_falso.hpp"
#include "lib/ejecutor.hpp"
#include "lib/posix.hpp"
#include "lib/version.hpp"
#include "proxy/red_prueba.hpp"

// posix_spawnp takes the child's environment as an argument; this hands it the test's own.
extern char** environ;

namespace duvanta {
namespace {

namespace fs = std::filesystem;
using prueba::leer_archivo;
using Orden = std::vector<std::string>;

const std::string ETIQUETA = "duvanta-prueba";
const std::string SITIO = "ormelia.lab";
const std::string PREFIJO = "https://ormelia.lab/";
const std::string CAMINO = PREFIJO + "repo/linux/duvanta/";
// Under /opt, which en_espacio_propio covers with a folder of the test: write or install here only
// inside it, or the machine's real /opt changes.
const fs::path OPT_PROGRAMA = "/opt/duvanta-prueba/duvanta";

// Replaces what the file held. The stream is a temporary, closed at the end of its statement, so
// the contents are complete before the permissions are set; the default lets the owner run it as a
// script.
void escribir(const fs::path& ruta, std::string_view texto, fs::perms permisos = fs::perms::owner_all) {
  fs::create_directories(ruta.parent_path());
  std::ofstream(ruta, std::ios::binary) << texto;
  fs::permissions(ruta, permisos);
}

using prueba::sh;

// A program that writes "{version}" into `marca` when it runs.
std::string programa(const std::string& version, const fs::path& marca) {
  // echo ends the line, so a run of version 1.8.0 leaves "1.8.0\n" in `marca`, which is what the
  // tests compare with.
  return "#!/bin/sh\necho " + version + " > '" + marca.string() + "'\n";
}

// The installing step's input as a descriptor, as pkexec hands it over.
Descriptor entrada_de(std::string_view bytes) {
  // A file in memory, without a name on disk, that goes away with its last descriptor. Writing
  // leaves the offset at the end, so it is rewound before it is handed over; otherwise the reader
  // would meet the end of the input at once.
  Descriptor fd{::memfd_create("entrada", MFD_CLOEXEC)};
  EXPECT_TRUE(fd.valido() && ::write(fd.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::lseek(fd.fd(), 0, SEEK_SET);
  return fd;
}

// The world of one test: folders under a temporary root, one key pair, and an environment whose
// callbacks record into `avisos`, `salidas` and `instalaciones` instead of touching the session or
// ending the process. The callbacks read the members when they are called, so a test may change
// `programa_actual` or `entorno.ajustes` between two updates and the next one uses the new value.
struct ActualizacionHttps : ::testing::Test {
  prueba::CarpetaTemporal raiz;
  fs::path temporal = raiz.ruta / "tmp";
  fs::path sitio = raiz.ruta / "sitio";
  fs::path pki = raiz.ruta / "pki";
  fs::path marca = raiz.ruta / "marca";
  // The public half goes into ajustes(), so only what this pair signs can be accepted; any other
  // pair stands for a foreign signer.
  prueba::ParDeClaves claves;
  prueba::RelojFalso reloj;
  std::vector<std::string> avisos;
  // The exit codes asked for. `terminar` returns here, so the test goes on after an update that
  // would have ended the program.
  std::vector<int> salidas;
  std::vector<Orden> instalaciones;
  fs::path programa_actual;
  uint32_t pid_terminado = 0;

  // Declared after the members it uses: members are initialized in declaration order, and
  // `temporal` is read and `reloj` bound right here.
  EntornoActualizacion entorno{
      .ajustes = {},
      .ejecutor = ejecutor_real(),
      .reloj = reloj,
      .carpeta_temporal = temporal,
      .pid = 0,
      .ruta_ejecutable = [this]() -> Resultado<fs::path> { return programa_actual; },
      .avisar = [this](const std::string& texto) { avisos.push_back(texto); },
      .detener_sesion = [] { return Resultado<void>(); },
      .lanzar = [](const std::string& p, const std::vector<std::string>& a) { return ejecutor_real().lanzar_oculto(p, a); },
      .terminar = [this](int codigo) { salidas.push_back(codigo); },
      .descargar = descargar_https,
      .limite_manifiesto = std::chrono::seconds(5),
      .limite_descarga = std::chrono::seconds(5),
      .ejecutar_con_entrada =
          [this](const Orden& orden, const Fuente& fuente) {
            // Recorded before anything can fail, so an empty `instalaciones` proves that the
            // installing step was never asked for.
            instalaciones.push_back(orden);
            // Gathers the whole stream in memory, the sink answering true to ask for more. A
            // failure of the source itself is returned as it is, and the step does not run.
            std::string entrada;
            if (auto r = fuente([&](std::string_view b) { return entrada.append(b), true; }); !r) return r;
            // The worker's step itself, under this test's key, as root.
            return instalar_como_root(entorno.ajustes, raiz.ruta / "root", entrada_de(entrada).fd(), ejecutor_real());
          },
      .como_root = true,
  };

  // An empty `paquete` describes a portable program, OPT_PROGRAMA one that a package installed.
  // The site's name goes into the manifest's address, the allowed host and the allowed prefix
  // alike, so changing `sitio_` moves all three together.
  AjustesActualizacion ajustes(const std::string& sitio_, const fs::path& paquete) {
    return {"https://" + sitio_ + "/repo/linux/duvanta/version.json", sitio_, "https://" + sitio_ + "/", ETIQUETA,
            claves.publica, "linux", paquete, "/opt/duvanta-prueba/trabajador", "duvanta-prueba"};
  }

  // A package "duvanta-prueba" (or `nombre`) of `version` that installs the program at OPT_PROGRAMA.
  std::string hacer_paquete(const std::string& version, const std::string& nombre = "duvanta-prueba") {
    // One tree for each name and version, so packages made in the same test never share files.
    const fs::path arbol = raiz.ruta / ("deb-" + nombre + "-" + version);
    escribir(arbol / "DEBIAN/control",
             "Package: " + nombre + "\nVersion: " + version +
                 "\nArchitecture: all\nMaintainer: Duvanta <prueba@duvanta.test>\nDescription: prueba\n",
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Mode 0755, as the package will install it: everyone may run the program, only its owner may
    // change it.
    escribir(arbol / OPT_PROGRAMA.relative_path(), programa(version, marca),
             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec);
    const fs::path deb = raiz.ruta / (nombre + "_" + version + ".deb");
    // The files are recorded as root's whoever owns them in the tree. The caller gets the bytes
    // and not the path, because the bytes are what is signed, served and sent.
    sh("dpkg-deb --root-owner-group -Zgzip --build " + arbol.string() + " " + deb.string() + " >/dev/null");
    return leer_archivo(deb);
  }

  // In the site's own namespaces (en_sitio_propio), with the package database, apt's state
  // and /opt as copies that vanish with them.
  void en_espacio_propio(const std::function<void()>& f) {
    const fs::path vista = raiz.ruta / "vista";
    prueba::en_sitio_propio(vista, pki, [&] {
      const std::string v = vista.string();
      // A bind mount of a new folder, not an overlay: nothing of the machine's own /opt shows
      // through it.
      sh("mkdir -p " + v + "/opt && mount --bind " + v + "/opt /opt");
      // These are overlays because the package tool needs the real state to read: the machine's
      // folder is the lower layer, and every write lands in "arriba" under `vista`. "trabajo" is
      // the overlay's own work folder, which must be on the same filesystem as "arriba".
      for (const std::string capa : {"/var/lib/dpkg", "/var/lib/apt", "/var/cache/apt", "/var/cache/debconf", "/var/log"}) {
        // One flat folder name for each layer: "/var/lib/dpkg" becomes "var_lib_dpkg".
        std::string nombre = capa.substr(1);
        std::replace(nombre.begin(), nombre.end(), '/', '_');
        sh("mkdir -p " + v + "/" + nombre + "/arriba " + v + "/" + nombre + "/trabajo && mount -t overlay overlay -o lowerdir=" +
           capa + ",upperdir=" + v + "/" + nombre + "/arriba,workdir=" + v + "/" + nombre + "/trabajo " + capa);
      }
      // Last, once every layer is mounted: a package installed earlier would be written into the
      // machine's own database.
      f();
    });
  }
};

TEST(EjecutarConEntrada, EntradaYMotivo) {
  prueba::CarpetaTemporal dir;
  const std::string recibido = (dir.ruta / "recibido").string();
  // Real children of /bin/sh. The "sh" after the script fills $0, so `recibido` arrives as $1. The
  // row "su motivo" writes two lines to standard error and expects only the last one as the
  // reason; a child that says nothing is reported by its exit code.
  const struct {
    std::string nombre;
    Orden orden;
    Resultado<void> esperado;
  } casos[] = {
      {"bien", {"/bin/sh", "-c", "cat > \"$1\"", "sh", recibido}, {}},
      {"su motivo", {"/bin/sh", "-c", "cat > \"$1\"; echo ruido >&2; echo 'No hay sitio.' >&2; exit 3", "sh", recibido},
       fallo("No hay sitio.")},
      {"sin motivo", {"/bin/sh", "-c", "cat > \"$1\"; exit 4", "sh", recibido},
       fallo("No se pudo instalar la actualización: el paso de instalación terminó con el código 4.")},
      {"no existe", {"/no/existe"}, fallo("No se pudo instalar la actualización: " + std::error_code(ENOENT, std::generic_category()).message())},
  };
  for (const auto& c : casos) {
    // Otherwise the file of the row before could pass for this one's.
    fs::remove(recibido);
    // 100003 bytes, more than a Linux pipe holds by default (65536), so the input has to be fed
    // while the child reads; "fin" shows that the tail arrived too.
    const std::string entrada = std::string(100000, 'x') + "fin";
    EXPECT_EQ(ejecutar_con_entrada(c.orden, fuente_de(entrada)), c.esperado) << c.nombre;
    // The row whose program does not exist has a single word in its order and receives nothing, so
    // there is no file to compare.
    if (c.orden.size() > 1) {
      EXPECT_EQ(leer_archivo(recibido), std::string(100000, 'x') + "fin") << c.nombre;
    }
  }
}

// One signed version is published, and each row spoils a copy of it, or of the settings, in one
// way and names the exact error expected. Rows without an error must replace the program and start
// the new one. At the end the installing step gets bad inputs directly, without the checks of
// aplicar_actualizacion before it.
TEST_F(ActualizacionHttps, SoloSeInstalaLoFirmadoDelSitio) {
  NECESITA_ROOT();
  for (const char* p : {"openssl", "python3", "dpkg-deb", "apt-get"})
    if (std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) != 0)
      OMITIR(std::string("needs ") + p + " (scripts/dependencias.sh installs it)");
  prueba::hacer_certificados(pki);
  fs::create_directories(temporal);
  fs::create_directories(raiz.ruta / "root");
  fs::permissions(raiz.ruta / "root", fs::perms::owner_all);
  // A process that has ended: the new version starts as soon as it is looked for.
  pid_t ido;
  char* const args[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(posix_spawnp(&ido, "true", nullptr, nullptr, args, environ), 0);
  // Reaped, not just ended: until then a finished child keeps its pid as a zombie and would still
  // be found.
  waitpid(ido, nullptr, 0);
  entorno.pid = static_cast<uint32_t>(ido);

  // Still a script that runs, since the padding is a comment line. Its 200000 characters put it
  // above the cap of 100000 that the row "más grande que el tope" sets.
  const std::string nuevo = programa("1.8.0", marca) + "# " + std::string(200000, 'n') + "\n";
  // Writes to the same `marca` but with 1.7.0, so reading "1.8.0\n" there proves which of the two
  // ran.
  const std::string viejo = programa("1.7.0", marca);
  const std::string paquete = hacer_paquete("1.8.0");
  const fs::path carpeta_sitio = sitio / "repo/linux/duvanta";
  escribir(carpeta_sitio / "duvanta-portable", nuevo);
  escribir(carpeta_sitio / "duvanta_1.8.0_all.deb", paquete);
  // Served by the right site from the right folder, so only the signature can tell that it is not
  // the program.
  escribir(carpeta_sitio / "otra", "otra cosa");

  // Signs class, version and contents together. Without a fourth argument the key is a pair made
  // for that call, which the settings do not know; that is how the row "otra clave" gets a
  // well-formed signature that must be refused.
  auto firmar = [&](const std::string& clase, const std::string& version, const std::string& contenido,
                    const prueba::ParDeClaves& con = prueba::ParDeClaves()) {
    return con.firmar_clase(ETIQUETA, "linux-" + clase, version, contenido);
  };
  const Version publicada{"1.8.0",
                          "2026-12-16",
                          {},
                          {CAMINO + "duvanta-portable", "", firmar("portable", "1.8.0", nuevo, claves)},
                          {CAMINO + "duvanta_1.8.0_all.deb", "", firmar("instalador", "1.8.0", paquete, claves)}};
  // Written from `publicada` itself, so the search below must give back an equal value after the
  // trip through JSON and HTTPS.
  escribir(carpeta_sitio / "version.json", version_a_json(publicada).dump());

  const std::string firma_invalida(TEXTO_FIRMA_INVALIDA), sin_descarga(TEXTO_SIN_DESCARGA);
  const std::string fuera = "La dirección de descarga no es de ormelia.lab.";
  const struct {
    std::string nombre;
    bool instalada;
    // Receives a copy of `publicada`, and may also change `entorno`; the loop puts back the fields
    // that rows change before each call.
    std::function<void(Version&)> preparar;
    std::string error;  // empty: installed, and the new version runs
  } casos[] = {
      {"portable", false, [](Version&) {}, ""},
      {"portable tras una redirección del sitio", false,
       [&](Version& v) { v.portable.url = PREFIJO + "ir?a=" + CAMINO + "duvanta-portable"; }, ""},
      {"paquete por el paso de instalación", true, [](Version&) {}, ""},
      {"archivo alterado", false, [&](Version& v) { v.portable.url = CAMINO + "otra"; }, firma_invalida},
      {"firma de otra versión", false,
       [&](Version& v) { v.portable.firma_clase = firmar("portable", "1.8.1", nuevo, claves); }, firma_invalida},
      {"otra clave", false, [&](Version& v) { v.portable.firma_clase = firmar("portable", "1.8.0", nuevo); },
       firma_invalida},
      {"firma del instalador en el hueco portable", false,
       [&](Version& v) { v.portable.firma_clase = firmar("instalador", "1.8.0", nuevo, claves); }, firma_invalida},
      {"paquete con la firma de otra versión", true,
       [&](Version& v) { v.instalador.firma_clase = firmar("instalador", "1.9.0", paquete, claves); }, firma_invalida},
      {"versión más antigua", false, [](Version& v) { v.version = "1.6.0"; },
       texto_no_es_nueva("1.6.0", VERSION)},
      // Every download has its cap, also an answer that gives no length and never ends: the
      // cap ends it, not the time limit (here longer than any test may run).
      {"respuesta sin fin", false,
       [&](Version& v) {
         v.portable.url = PREFIJO + "sinfin/duvanta-portable";
         entorno.limite_descarga = std::chrono::hours(1);
       },
       sin_descarga},
      {"más grande que el tope", false, [&](Version&) { entorno.tope_descarga = 100000; }, sin_descarga},
      {"dirección fuera del sitio", false,
       [&](Version& v) { v.portable.url = "https://otro.lab/repo/linux/duvanta/duvanta-portable"; }, fuera},
      {"redirección fuera del sitio", false,
       [&](Version& v) { v.portable.url = PREFIJO + "ir?a=https://otro.lab/repo/linux/duvanta/duvanta-portable"; },
       fuera},
      {"certificado sin confianza", false,
       [&](Version& v) {
         // The settings move to ajeno.lab together with the address. Otherwise the check of the
         // host would refuse it first, with `fuera`, and the certificate would never be put to the
         // test.
         entorno.ajustes = ajustes("ajeno.lab", entorno.ajustes.programa_paquete);
         v.portable.url = "https://ajeno.lab/repo/linux/duvanta/duvanta-portable";
       },
       sin_descarga},
      {"descarga truncada", false,
       [&](Version& v) { v.portable.url = PREFIJO + "truncar/repo/linux/duvanta/duvanta-portable"; }, sin_descarga},
      {"servidor callado", false,
       [&](Version& v) { v.portable.url = PREFIJO + "callar/repo/linux/duvanta/duvanta-portable"; }, sin_descarga},
  };

  en_espacio_propio([&] {
    // Three servers on loopback addresses share one folder of files. The first two also share a
    // certificate; only `ajeno` shows another, so its refusal cannot come from what it serves.
    // They live until the end of this block, through all the rows.
    prueba::ServidorHttps bueno("127.0.0.1", pki / "sitio.crt", pki / "sitio.key", sitio);
    prueba::ServidorHttps otro("127.0.0.2", pki / "sitio.crt", pki / "sitio.key", sitio);
    prueba::ServidorHttps ajeno("127.0.0.3", pki / "ajeno.crt", pki / "ajeno.key", sitio);
    ASSERT_TRUE(bueno.listo && otro.listo && ajeno.listo);

    // The manifest over HTTPS; from a server the test does not trust, no answer at all.
    entorno.ajustes = ajustes(SITIO, "");
    auto buscada = buscar_actualizacion(entorno);
    // Two layers to open before `**buscada`: the result says whether the query worked, the
    // optional inside whether it found a version.
    ASSERT_TRUE(buscada) << buscada.error();
    ASSERT_TRUE(buscada->has_value());
    EXPECT_EQ(**buscada, publicada);
    entorno.ajustes = ajustes("ajeno.lab", "");
    buscada = buscar_actualizacion(entorno);
    ASSERT_FALSE(buscada);
    EXPECT_EQ(buscada.error(), "No se pudo consultar ajeno.lab. Revisa la conexión a internet.");
    // A manifest that never ends is cut at its cap, and leaves nothing behind.
    entorno.ajustes = ajustes(SITIO, "");
    entorno.ajustes.url_version = PREFIJO + "sinfin/version.json";
    // An hour, so that only the cap on the size can end the answer in time; the usual five seconds
    // come back right after the call.
    entorno.limite_manifiesto = std::chrono::hours(1);
    buscada = buscar_actualizacion(entorno);
    entorno.limite_manifiesto = std::chrono::seconds(5);
    ASSERT_FALSE(buscada);
    EXPECT_EQ(buscada.error(), "No se pudo consultar ormelia.lab. Revisa la conexión a internet.");
    EXPECT_TRUE(fs::is_empty(temporal));

    const fs::path portable = raiz.ruta / "bin/duvanta";
    for (const auto& c : casos) {
      SCOPED_TRACE(c.nombre);
      programa_actual = c.instalada ? OPT_PROGRAMA : portable;
      // Set before `preparar`, which may replace it: the row of the untrusted certificate does.
      entorno.ajustes = ajustes(SITIO, c.instalada ? OPT_PROGRAMA : fs::path());
      // An earlier row may have replaced the program, so the old version is written again. The
      // ".old" copy and the mark of that row go too, or the checks below could pass on its
      // remains.
      escribir(programa_actual, viejo);
      fs::remove(programa_actual.string() + ".old");
      fs::remove(marca);
      avisos.clear();
      salidas.clear();
      instalaciones.clear();
      // The default cap, read from a newly built environment, so a row that lowered it does not
      // affect the next ones and the number is not repeated here.
      entorno.tope_descarga = EntornoActualizacion{.ejecutor = ejecutor_real(), .reloj = reloj}.tope_descarga;
      entorno.limite_descarga = std::chrono::seconds(5);
      Version v = publicada;
      c.preparar(v);

      auto r = aplicar_actualizacion(entorno, v);
      // Checked after success and failure alike: a download must not outlive the attempt, whatever
      // its end.
      for (const auto& e : fs::directory_iterator(temporal)) ADD_FAILURE() << "left behind: " << e.path();
      if (!c.error.empty()) {
        // A fatal assertion leaves the whole block, so one row that fails here also keeps the
        // later rows from running.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(leer_archivo(programa_actual), viejo);  // nothing replaced
        EXPECT_FALSE(fs::exists(programa_actual.string() + ".old"));
        // A refused update must neither end the running program nor reach the installing step.
        EXPECT_TRUE(salidas.empty());
        EXPECT_TRUE(instalaciones.empty());
        continue;
      }
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(salidas, std::vector<int>{0});
      // The new version is a process of its own that may start after the call returns, so its mark
      // is awaited for up to 60 seconds.
      EXPECT_TRUE(prueba::esperar_hasta([&] { return leer_archivo(marca) == "1.8.0\n"; }, std::chrono::seconds(60)));
      EXPECT_NE(std::find(avisos.begin(), avisos.end(), texto_avance(100)), avisos.end());
      if (c.instalada) {
        // Exactly one call, with the worker's path from ajustes(). The callback recorded this
        // order and then ran the step within the test.
        EXPECT_EQ(instalaciones, (std::vector<Orden>{{"/opt/duvanta-prueba/trabajador", "--instalar-actualizacion"}}));
        // The packaged program is the short script, without the padding of `nuevo`, so this also
        // shows that the file came from the package and not from the portable download.
        EXPECT_EQ(leer_archivo(OPT_PROGRAMA), programa("1.8.0", marca));
        // Only root's copy was handed to the package tool, and it is gone.
        EXPECT_TRUE(fs::is_empty(raiz.ruta / "root"));
      } else {
        // A portable program is swapped in place: the new bytes take its name and the old ones
        // stay beside it as ".old" until limpiar_actualizacion removes them.
        EXPECT_EQ(leer_archivo(portable), nuevo);
        EXPECT_EQ(leer_archivo(portable.string() + ".old"), viejo);
        limpiar_actualizacion(portable, "linux");  // the next start
        EXPECT_FALSE(fs::exists(portable.string() + ".old"));
        EXPECT_EQ(leer_archivo(portable), nuevo);
      }
    }

    // The installing step checks again for itself: whatever reaches it unchecked is refused
    // and never handed to the package tool.
    entorno.ajustes = ajustes(SITIO, OPT_PROGRAMA);
    // Known contents again, so any installation by the inputs below would show as a difference.
    escribir(OPT_PROGRAMA, viejo);
    Version antigua = publicada;
    // Only the number changes, so the signature, made for 1.8.0, no longer fits either. The error
    // expected is still the one about age: the version is compared before the signature is
    // checked.
    antigua.version = "1.7.0";
    Version otra_version = publicada;
    otra_version.instalador.firma_clase = firmar("instalador", "1.9.0", paquete, claves);
    Version portable_como_paquete = publicada;
    // Right key, version and bytes; only the class differs. A signature for the portable slot must
    // not serve for a package that root installs.
    portable_como_paquete.instalador.firma_clase = firmar("portable", "1.8.0", paquete, claves);
    const struct {
      std::string nombre, entrada, error;
    } entradas[] = {
        {"firma de otra versión", entrada_instalador(otra_version, paquete), firma_invalida},
        {"firma de la otra clase", entrada_instalador(portable_como_paquete, paquete), firma_invalida},
        {"paquete alterado", entrada_instalador(publicada, paquete + "x"), firma_invalida},
        {"versión más antigua", entrada_instalador(antigua, paquete), texto_no_es_nueva("1.7.0", VERSION)},
        {"sin registro", paquete, "No se pudo instalar la actualización: lo recibido no es una actualización."},
    };
    for (const auto& e : entradas) {
      // The descriptor is a temporary that lives until the end of this statement, so it stays open
      // for the whole call.
      auto r = instalar_como_root(entorno.ajustes, raiz.ruta / "root", entrada_de(e.entrada).fd(), ejecutor_real());
      ASSERT_FALSE(r) << e.nombre;
      EXPECT_EQ(r.error(), e.error) << e.nombre;
      EXPECT_EQ(leer_archivo(OPT_PROGRAMA), viejo) << e.nombre;
      EXPECT_TRUE(fs::is_empty(raiz.ruta / "root")) << e.nombre;
    }
  });
}

// Root's step on its own: the record is read and checked before anything else, the input is
// bounded, the file must be the package and version the record names, and one step runs at
// a time. Nothing reaches the package tool, and nothing is left in root's folder.
TEST_F(ActualizacionHttps, ElPasoDeRootCompruebaAntesDeInstalar) {
  NECESITA_ROOT();
  if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0) OMITIR("needs dpkg-deb (scripts/dependencias.sh installs it)");
  prueba::hacer_certificados(pki);
  const fs::path carpeta = raiz.ruta / "root";
  fs::create_directories(carpeta);
  fs::permissions(carpeta, fs::perms::owner_all);
  entorno.ajustes = ajustes(SITIO, OPT_PROGRAMA);
  // All three are valid packages; the last two differ from what a record for 1.8.0 promises in the
  // package's name and in its version.
  const std::string paquete = hacer_paquete("1.8.0"), otro_nombre = hacer_paquete("1.8.0", "otra-cosa"),
                    otra_version = hacer_paquete("1.9.0");
  // The record alone, since the package passed is empty; the rows append their own bytes. It signs
  // any `contenido` as installer 1.8.0, so the signature is good in the rows of the other packages
  // and only the name or version inside them can give them away.
  auto registro = [&](const std::string& contenido) {
    Version v{"1.8.0", "2026-12-16", {}, {}, {CAMINO + "duvanta_1.8.0_all.deb", "", ""}};
    v.instalador.firma_clase = claves.firmar_clase(ETIQUETA, "linux-instalador", "1.8.0", contenido);
    return entrada_instalador(v, "");
  };
  const std::string no_es = "No se pudo instalar la actualización: lo recibido no es una actualización.";
  const std::string no_es_el = "No se pudo instalar la actualización: el paquete no es el de Duvanta 1.8.0.";
  const std::string grande = "No se pudo instalar la actualización: lo recibido es más grande que cualquier paquete de Duvanta.";
  // What comes after the record: sent by a thread until the step stops reading.
  auto sin_fin = [](std::string inicio) {
    // Sends `inicio` and then blocks of 64 KiB until sending fails, which happens once the reading
    // end is closed. With an empty start there is never a line end, so the record never finishes;
    // after a good record, it is the package that never does.
    return [inicio](int fd) {
      const std::string bloque(65536, 'z');
      if (!enviar_todo(fd, std::span(reinterpret_cast<const uint8_t*>(inicio.data()), inicio.size()))) return;
      while (enviar_todo(fd, std::span(reinterpret_cast<const uint8_t*>(bloque.data()), bloque.size()))) {
      }
    };
  };
  struct Fila {
    std::string nombre;
    std::function<void(int)> enviar;
    std::string error;
    // The test itself holds the lock on root's folder, as another running step would.
    bool ocupado;
  };
  auto entero = [](std::string bytes) {
    // Holds its own copy of the bytes, because it runs later and on another thread. The result of
    // sending is ignored: a step that refuses early may stop reading halfway.
    return [bytes](int fd) { enviar_todo(fd, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())); };
  };
  const Fila filas[] = {
      {"otro paquete firmado", entero(registro(otro_nombre) + otro_nombre), no_es_el, false},
      {"otra versión firmada", entero(registro(otra_version) + otra_version), no_es_el, false},
      {"registro sin fin de línea", sin_fin(""), no_es, false},
      {"más grande que un paquete", sin_fin(registro(paquete)), grande, false},
      {"otro paso en curso", entero(registro(paquete) + paquete),
       "No se pudo instalar la actualización: ya hay otra instalación de Duvanta en curso.", true},
  };
  // Inside namespaces of the test's own, should anything reach the package tool.
  en_espacio_propio([&] {
  for (const auto& f : filas) {
    int par[2];
    // A stream instead of the file in memory used above: its length is unknown beforehand, and it
    // may have no end.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par), 0);
    Descriptor escribe{par[0]}, lee{par[1]};
    // On its own thread, because a socket buffers only a little: sending everything first would
    // block before the step began to read. The shutdown afterwards is what gives the step its end
    // of input.
    std::thread envio([&] {
      f.enviar(escribe.fd());
      ::shutdown(escribe.fd(), SHUT_WR);
    });
    // An flock belongs to the open file, not to the process, so this separate open conflicts with
    // the step's own lock even within one process. Closing it at the end of the row frees the
    // folder for the next.
    Descriptor otro{::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (f.ocupado) ASSERT_EQ(::flock(otro.fd(), LOCK_EX), 0);
    auto r = instalar_como_root(entorno.ajustes, carpeta, lee.fd(), ejecutor_real());
    lee.cerrar();  // the sender stops at once
    // Ends only because `lee` is closed by now; with it open, the endless senders would wait
    // forever.
    envio.join();
    ASSERT_FALSE(r) << f.nombre;
    EXPECT_EQ(r.error(), f.error) << f.nombre;
    EXPECT_TRUE(fs::is_empty(carpeta)) << f.nombre;
    // This test never writes the program itself, so its mere presence would mean that a package
    // had been installed.
    EXPECT_FALSE(fs::exists(OPT_PROGRAMA)) << f.nombre;
  }
  });
}

}  // namespace
}  // namespace duvanta
