// The tests' main: the process is set up as the program sets itself up, and in CI a test
// that skipped fails the run.
#include <gtest/gtest.h>

#include <cstdio>

#include "fakes/omitir.hpp"
#include "lib/proceso.hpp"

int main(int argc, char** argv) {
  duvanta::preparar_proceso();
  ::testing::InitGoogleTest(&argc, argv);
  const int resultado = RUN_ALL_TESTS();
  const int omitidos = ::testing::UnitTest::GetInstance()->skipped_test_count();
  if (resultado == 0 && omitidos > 0 && duvanta::prueba::en_ci()) {
    std::fprintf(stderr, "%d test(s) skipped: CI runs every test\n", omitidos);
    return 1;
  }
  return resultado;
}
