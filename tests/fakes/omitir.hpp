#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace duvanta::prueba {

// True when the tests run in CI (the variable CI set, and not to "false" or "0").
inline bool en_ci() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  const std::string_view v(ci);
  return v != "false" && v != "0";
}

}  // namespace duvanta::prueba

// Leaves a test that cannot run on this machine. In CI the same is a failure: CI must run
// everything, so a missing right or tool never passes unseen.
#define OMITIR(motivo)                                          \
  do {                                                          \
    if (::duvanta::prueba::en_ci()) FAIL() << "cannot run in CI: " << (motivo); \
    GTEST_SKIP() << (motivo);                                   \
  } while (0)
