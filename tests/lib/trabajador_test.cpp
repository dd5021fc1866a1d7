/*
 * Tests both ends of the exchange between the program and its worker process. A request is encoded
 * as text and goes to the child's input; a reply on its output, or failing that its error text or
 * exit status, becomes the result. Shell scripts stand in for the worker when the calling side is
 * tested, while servir_peticion runs inside the test over pipes. Scripts that must outlive a wait
 * poll the file `sigue`, so removing it is what lets them finish.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"
#include "lib/trabajador/lanzador.hpp"
#include "lib/trabajador/pedir.hpp"
#include "lib/trabajador/peticion.hpp"

namespace duvanta {
namespace {

TEST(PeticionTrabajador, IdaYVueltaYNadaMas) {
  const PeticionTrabajador p{Modo::encender, {"Wi-Fi «casa»", "Ethernet", {"Ethernet"}, "firefox"}};
  EXPECT_EQ(decodificar_peticion_trabajador(codificar_peticion_trabajador(p)), p);
  EXPECT_EQ(decodificar_peticion_trabajador(codificar_peticion_trabajador(p) + "\n"), p);
  // Decoding is strict: an unknown mode, an extra key, a missing `tarjeta` or text after the
  // object voids the request. A repeated "modo" is refused too, rather than letting either value
  // win.
  for (const std::string mal :
       {"", "{}", R"({"modo":"borrar","config":{"tarjeta":"a"}})", R"({"modo":"apagar"})",
        R"({"modo":"apagar","config":{"tarjeta":"a"},"x":1})", R"({"modo":"apagar","config":{"principal":"a"}})",
        R"({"modo":"apagar","modo":"ajustar","config":{"tarjeta":"a"}})", R"({"modo":"apagar","config":{"tarjeta":"a"}} x)"})
    EXPECT_EQ(decodificar_peticion_trabajador(mal), std::nullopt) << mal;

  const Resultado<RespuestaTrabajador> hecha = RespuestaTrabajador{{"B", "C"}}, rechazada = fallo("No se pudo activar «C».");
  // The reply is found even after an unrelated line of output.
  EXPECT_EQ(decodificar_respuesta_trabajador("otra línea\n" + codificar_respuesta_trabajador(hecha) + "\n"), hecha);
  EXPECT_EQ(decodificar_respuesta_trabajador(codificar_respuesta_trabajador(rechazada)), rechazada);
  // A reply is either a non-empty error or a list of strings; having both counts as neither.
  for (const std::string mal : {"", "{}", R"({"error":""})", R"({"ajustadas":[1]})", R"({"error":"x","ajustadas":[]})"})
    EXPECT_FALSE(decodificar_respuesta_trabajador(mal).has_value()) << mal;
}

// The program's one call against stand-in workers: every way a run ends has its own answer.
TEST(PedirAlTrabajador, CadaFinTieneSuRespuesta) {
  prueba::CarpetaTemporal tmp;
  const auto sigue = tmp.ruta / "sigue";
  const std::string hecha = codificar_respuesta_trabajador(RespuestaTrabajador{{"B", "C"}});
  const std::string espera = std::string(AVISO_ESPERA);
  // Waits while `sigue` exists, so that a run outlives the program's wait until the test ends.
  const std::string esperar = "while [ -e '" + sigue.string() + "' ]; do sleep 0.05; done";
  struct Caso {
    std::string nombre;
    std::string guion;
    bool por_pkexec;
    Resultado<RespuestaTrabajador> esperado;
  };
  // A reply on the output wins over the error text, even with exit code 1. Without one, the last
  // non-blank error line is used, then the exit code. Code 126 means refused permission when
  // pkexec was the launcher, while 127 without pkexec is reported as the worker's own. Death by a
  // signal overrides a reply already printed.
  const Caso casos[] = {
      {"hecha", "echo '" + hecha + "'", false, RespuestaTrabajador{{"B", "C"}}},
      {"rechazada con su respuesta", "echo '{\"error\":\"El sistema no activó «C».\"}'; echo otra >&2; exit 1", true,
       fallo("El sistema no activó «C».")},
      {"pkexec sin permiso", "echo 'Not authorized' >&2; exit 126", true, fallo(std::string(TEXTO_SIN_PERMISO))},
      {"127 sin pkexec es del trabajador", "exit 127", false,
       fallo("El cambio de tarjetas terminó con un error (código 127).")},
      {"su última línea", "printf 'primera\\nNo sé para qué usuario actúo.\\n\\n' >&2; exit 2", true,
       fallo("No sé para qué usuario actúo.")},
      {"matado", "echo '{\"ajustadas\":[]}'; kill -9 $$", true, fallo(texto_detenido(SIGKILL))},
      {"sin respuesta", "exit 0", false, fallo(std::string(TEXTO_SIN_RESPUESTA))},
      {"esperando a otra corrida", "echo '" + espera + "'; " + esperar, true, fallo(std::string(TEXTO_OTRA_CORRIDA))},
  };
  for (const auto& c : casos) {
    // Made anew for each case, since the end of the loop removes it; without it the waiting script
    // would exit at once instead of outliving the call.
    std::ofstream(sigue) << "";
    // The zero waiting limit makes the call give up once the script has announced that it waits;
    // the five minutes keep a slow machine from cutting the other cases short.
    OrdenHijo orden{.orden = {"/bin/sh", "-c", c.guion}, .por_pkexec = c.por_pkexec,
                    .limite = std::chrono::minutes(5), .limite_en_espera = std::chrono::milliseconds(0)};
    EXPECT_EQ(pedir_al_trabajador(orden, {Modo::ajustar, {"C", "B", {}, ""}}), c.esperado) << c.nombre;
    std::filesystem::remove(sigue);
  }
  // A run that outlasts the whole limit, and one that never said it waits.
  std::ofstream(sigue) << "";
  // This script prints no waiting notice, so the overall limit applies and the text differs from
  // the one for another run.
  EXPECT_EQ(pedir_al_trabajador({.orden = {"/bin/sh", "-c", esperar}, .limite = std::chrono::milliseconds(0)}, {}),
            Resultado<RespuestaTrabajador>(fallo(std::string(TEXTO_SIN_TERMINAR))));
  std::filesystem::remove(sigue);
}

// A run given up while it waited for another finds its output closed when its turn comes:
// the worker then knows nobody waits for its change.
TEST(PedirAlTrabajador, UnaCorridaAbandonadaEnEsperaNoTieneQuienLaLea) {
  prueba::CarpetaTemporal tmp;
  const auto sigue = tmp.ruta / "sigue", visto = tmp.ruta / "visto";
  std::ofstream(sigue) << "";
  // With SIGPIPE ignored, writing to a closed pipe makes `echo` fail instead of killing the shell,
  // so the script survives to record "cerrada" in `visto`.
  const std::string guion = "trap '' PIPE; echo '" + std::string(AVISO_ESPERA) + "'; while [ -e '" + sigue.string() +
                            "' ]; do sleep 0.05; done; if echo hecho 2>/dev/null; then r=leida; else r=cerrada; fi; echo $r >'" +
                            visto.string() + "'";
  OrdenHijo orden{.orden = {"/bin/sh", "-c", guion}, .limite = std::chrono::minutes(5),
                  .limite_en_espera = std::chrono::milliseconds(0)};
  // The call must return before `sigue` is removed: the script may only try its output after the
  // program has given up.
  EXPECT_EQ(pedir_al_trabajador(orden, {Modo::ajustar, {"C", "B", {}, ""}}),
            Resultado<RespuestaTrabajador>(fallo(std::string(TEXTO_OTRA_CORRIDA))));
  std::filesystem::remove(sigue);
  std::string texto;
  EXPECT_TRUE(prueba::esperar_hasta(
      [&] {
        std::ifstream f(visto);
        texto = std::string(std::istreambuf_iterator<char>(f), {});
        // The shell creates `visto` empty before writing to it, so the file existing is not
        // enough.
        return !texto.empty();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(texto, "cerrada\n");
}

// The worker's side reads the request whole and answers on its output; a request that is
// not for the mode polkit authorised is refused unseen.
TEST(PedirAlTrabajador, ElTrabajadorRecibeLaPeticionYResponde) {
  prueba::CarpetaTemporal tmp;
  const PeticionTrabajador pedida{Modo::encender, {"C", "B", {"A"}, ""}};
  // `cat` ends only at end of input, so the launcher has to close its side after writing the
  // request.
  auto fin = lanzar_hijo({.orden = {"/bin/sh", "-c", "cat > '" + (tmp.ruta / "entrada").string() + "'"},
                          .entrada = codificar_peticion_trabajador(pedida) + "\n"});
  ASSERT_TRUE(fin);
  std::ifstream f(tmp.ruta / "entrada");
  EXPECT_EQ(decodificar_peticion_trabajador(std::string(std::istreambuf_iterator<char>(f), {})), pedida);

  struct Caso {
    Modo modo;
    std::string entrada;
    int codigo;
    Resultado<RespuestaTrabajador> respuesta;
    bool atendida;
  };
  // The second case sends a valid request for `encender` to a worker serving `apagar`: it gets
  // code 1 and the callback never runs. The last one exceeds LIMITE_PETICION by 10 bytes.
  const Caso casos[] = {
      {Modo::encender, codificar_peticion_trabajador(pedida) + "\n", 0, RespuestaTrabajador{{"B", "C"}}, true},
      {Modo::apagar, codificar_peticion_trabajador(pedida) + "\n", 1, fallo(std::string(TEXTO_PETICION_INVALIDA)), false},
      {Modo::encender, "", 1, fallo(std::string(TEXTO_PETICION_INVALIDA)), false},
      {Modo::encender, std::string(LIMITE_PETICION + 10, ' '), 1, fallo(std::string(TEXTO_PETICION_INVALIDA)), false},
  };
  for (const auto& c : casos) {
    int entrada[2], salida[2], errores[2];
    ASSERT_EQ(pipe(salida), 0);
    ASSERT_EQ(pipe(errores), 0);
    ASSERT_EQ(pipe(entrada), 0);
    // Written from its own thread because a write larger than the pipe's free space blocks until
    // someone reads. Closing the end afterwards gives the reader its end of input.
    std::thread escritor([&] {
      (void)!write(entrada[1], c.entrada.data(), c.entrada.size());
      close(entrada[1]);
    });
    bool atendida = false;
    const int codigo = servir_peticion(c.modo, entrada[0], salida[1], errores[1], [&](const PeticionTrabajador& p) {
      atendida = true;
      EXPECT_EQ(p, pedida);
      return Resultado<RespuestaTrabajador>(RespuestaTrabajador{{"B", "C"}});
    });
    escritor.join();
    // Closing the test's write end lets the read below return 0 rather than block when nothing was
    // answered. The reply has been sitting in the pipe since servir_peticion returned, so it has
    // to fit there.
    for (int fd : {entrada[0], salida[1], errores[1]}) close(fd);
    char b[70000];
    const ssize_t n = read(salida[0], b, sizeof b);
    EXPECT_EQ(codigo, c.codigo);
    EXPECT_EQ(atendida, c.atendida);
    EXPECT_EQ(decodificar_respuesta_trabajador(std::string(b, n > 0 ? static_cast<size_t>(n) : 0)), c.respuesta);
    for (int fd : {salida[0], errores[0]}) close(fd);
  }
}

}  // namespace
}  // namespace duvanta
