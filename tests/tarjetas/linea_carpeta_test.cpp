// The settings folder the program hands its elevated worker on standard input.
#include "tarjetas/linea_carpeta.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tarjetas/ajustes_usuario_linux.hpp"

namespace duvanta {
namespace {

using Carpeta = Resultado<std::optional<std::filesystem::path>>;
const Carpeta INVALIDA = fallo(std::string(TEXTO_CARPETA_INVALIDA));
const Carpeta NINGUNA = std::optional<std::filesystem::path>();

TEST(LineaCarpeta, IdaYVuelta) {
  for (const std::string ruta : {"/home/ana/.config/Duvanta", "/tmp/con espacio/Duvanta ñ", "/"}) {
    auto linea = linea_carpeta(ruta);
    ASSERT_TRUE(linea) << ruta;
    EXPECT_EQ(*linea, ruta + "\n");
    EXPECT_EQ(carpeta_de_linea(*linea), Carpeta(std::filesystem::path(ruta)));
  }
  // A path that does not fit one line is never sent.
  const std::string malas[] = {"relativa/Duvanta", "", "/a\nb", std::string("/a\0b", 4), "/" + std::string(5000, 'x')};
  for (const auto& ruta : malas)
    EXPECT_EQ(linea_carpeta(ruta), Resultado<std::string>(fallo(std::string(TEXTO_CARPETA_INVALIDA))));
}

TEST(LineaCarpeta, LoQueLeeElTrabajador) {
  struct Caso {
    std::string datos;
    Carpeta carpeta;
  };
  const Caso casos[] = {
      {"", NINGUNA},  // a direct run: its own rule
      {"/x/Duvanta\n", std::optional<std::filesystem::path>("/x/Duvanta")},
      {"/x/Duvanta", INVALIDA},            // cut short
      {"/x/Duvanta\n/y\n", INVALIDA},      // more than one line
      {"x/Duvanta\n", INVALIDA},           // relative
      {"\n", INVALIDA},
      {std::string("/x\0y\n", 5), INVALIDA},
      {"/" + std::string(LIMITE_LINEA_CARPETA, 'x') + "\n", INVALIDA},
  };
  for (const auto& c : casos) EXPECT_EQ(carpeta_de_linea(c.datos), c.carpeta) << c.datos.substr(0, 40);
}

// Read from a real descriptor: what was written and closed, what never ends, what is too long.
TEST(LineaCarpeta, LeerDeLaEntrada) {
  using namespace std::chrono_literals;
  struct Caso {
    std::string datos;
    bool cerrar;
    Carpeta carpeta;
  };
  const Caso casos[] = {
      {"/x/Duvanta\n", true, std::optional<std::filesystem::path>("/x/Duvanta")},
      {"", true, NINGUNA},
      {"", false, NINGUNA},  // nobody writes: after the wait, its own rule
      {"/x/DDuvanta", false, INVALIDA},
      {"/" + std::string(3 * LIMITE_LINEA_CARPETA, 'x') + "\n", true, INVALIDA},
  };
  for (const auto& c : casos) {
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    std::thread escritor([&] {
      (void)!write(tubo[1], c.datos.data(), c.datos.size());
      if (c.cerrar) close(tubo[1]);
    });
    EXPECT_EQ(leer_carpeta_pedida(tubo[0], 200ms), c.carpeta) << c.datos.substr(0, 40);
    escritor.join();
    if (!c.cerrar) close(tubo[1]);
    close(tubo[0]);
  }
}

}  // namespace
}  // namespace duvanta
