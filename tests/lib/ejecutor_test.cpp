#include "lib/ejecutor.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/esperar.hpp"
#include "lib/powershell.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {
namespace {

using Args = std::vector<std::string>;

Resultado<SalidaProceso> correr(const std::string& programa, const Args& args) {
  return ejecutor_real().ejecutar_oculto(programa, args);
}

TEST(Ejecutor, CodigoYFlujos) {
  auto r = correr("sh", {"-c", "printf hola; printf mal >&2; exit 3"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (SalidaProceso{3, "hola", "mal"}));
}

TEST(Ejecutor, MegabytesEnAmbosFlujosALaVez) {
  // Each stream gets far more than a pipe holds, written at the same time.
  auto r = correr("sh", {"-c", "(yes a | head -c 4000000) & (yes b | head -c 3000000 >&2); wait"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->salida.size(), 4000000u);
  EXPECT_EQ(r->errores.size(), 3000000u);
  EXPECT_EQ(r->salida.substr(0, 4), "a\na\n");
  EXPECT_EQ(r->errores.substr(0, 4), "b\nb\n");
}

// The program ignores SIGPIPE for its proxy; its children must not inherit that, nor a
// blocked signal of the calling thread: "yes | head" relies on SIGPIPE to end.
TEST(Ejecutor, HijosConSenalesPorDefectoAunqueElProxyCorra) {
  auto proxy = iniciar_proxy({});
  ASSERT_TRUE(proxy) << proxy.error();
  sigset_t pipe, antes;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &antes);
  auto r = correr("sh", {"-c", "sed -n 's/^Sig\\(Blk\\|Ign\\):\t//p' /proc/self/status; yes | head -c 3"});
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error();
  std::istringstream salida(r->salida);
  std::string bloqueadas, ignoradas, resto;
  salida >> bloqueadas >> ignoradas >> resto;
  const auto bit_pipe = 1ull << (SIGPIPE - 1);
  EXPECT_EQ(std::stoull(bloqueadas, nullptr, 16), 0u) << r->salida;
  EXPECT_EQ(std::stoull(ignoradas, nullptr, 16) & bit_pipe, 0u) << r->salida;
  EXPECT_EQ(resto, "y");  // "yes" ended by SIGPIPE once "head" had its bytes
  EXPECT_EQ(r->errores, "");
}

TEST(Ejecutor, Utf8InvalidoSeReemplaza) {
  auto r = correr("printf", {"ok \\303\\251 \\377 \\303"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->salida, "ok \xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(Ejecutor, ProgramaInexistenteDaElTextoDelSistema) {
  auto r = correr("duvanta-no-existe-este-programa", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(Ejecutor, EntradaCerrada) {
  // cat would wait forever on an open terminal; with stdin from /dev/null it ends at once.
  auto r = correr("cat", {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (SalidaProceso{0, "", ""}));
}

TEST(Ejecutor, CadaArgumentoLlegaEntero) {
  const std::string dificil = "dos palabras 'simples' \"dobles\" $HOME `x` \\ ;|&\nlínea 2\n";
  const std::string largo = codificar_ps(std::string(20000, 'x') + "\n" + dificil);  // > 32 KiB
  ASSERT_GT(largo.size(), 32u * 1024);
  for (const auto& arg : {dificil, largo, std::string()}) {
    auto r = correr("sh", {"-c", "printf '%s|%s' \"$#\" \"$1\"", "sh", arg});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->salida, "1|" + arg);
  }
}

// A child past its limit is stopped together with what it started (here a grandchild that
// holds the output pipe open); one within its limit answers as usual.
TEST(Ejecutor, ElLimiteDetieneAlHijoYLoQueArranco) {
  using namespace std::chrono_literals;
  prueba::CarpetaTemporal tmp;
  const auto archivo = tmp.ruta / "nieto";
  auto r = ejecutor_real().ejecutar_oculto_con_limite(
      "sh", {"-c", "sleep 1000 & echo $! >\"$0\"; wait", archivo.string()}, 3s);
  EXPECT_EQ(r, Resultado<SalidaProceso>(fallo("«sh» no terminó en 3000 ms y lo detuve.")));
  std::ifstream f(archivo);
  pid_t nieto = 0;
  ASSERT_TRUE(f >> nieto);
  // Gone, or a zombie waiting for its new parent.
  auto estado = [&] {
    std::ifstream stat("/proc/" + std::to_string(nieto) + "/stat");
    std::string linea;
    std::getline(stat, linea);
    const auto fin = linea.rfind(')');
    return fin == std::string::npos ? 'X' : linea.at(fin + 2);
  };
  EXPECT_TRUE(prueba::esperar_hasta([&] { return estado() == 'X' || estado() == 'Z'; }, std::chrono::seconds(20)));

  EXPECT_EQ(ejecutor_real().ejecutar_oculto_con_limite("sh", {"-c", "echo hola; exit 4"}, 60s),
            Resultado<SalidaProceso>(SalidaProceso{4, "hola\n", ""}));
}

TEST(Ejecutor, LineaDeComandosWindows) {
  struct Caso {
    Args args;
    std::string linea;
  };
  const Caso casos[] = {
      {{"-NoProfile", "-Command", "Get-NetAdapter | Select Name"},
       "powershell.exe -NoProfile -Command \"Get-NetAdapter | Select Name\""},
      {{""}, "powershell.exe \"\""},
      {{"a\"b"}, "powershell.exe \"a\\\"b\""},
      {{"C:\\Program Files\\"}, "powershell.exe \"C:\\Program Files\\\\\""},
      {{"a\\\\\"b c"}, "powershell.exe \"a\\\\\\\\\\\"b c\""},
      {{"C:\\dir\\x"}, "powershell.exe C:\\dir\\x"},
      {{"uno\ndos"}, "powershell.exe \"uno\ndos\""},
  };
  for (const auto& [args, linea] : casos) EXPECT_EQ(linea_comandos_windows("powershell.exe", args), linea);
}

}  // namespace
}  // namespace duvanta
