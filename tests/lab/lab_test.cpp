#include "lab/lab.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace duvanta {
namespace {

using namespace prueba;

TEST(Laboratorio, NoDejaNadaNiSiElProcesoMuere) {
  NECESITA_LAB();
  auto quedan = [](const std::string& id) {
    std::string orden = "ip netns list | grep -q 'dvl-" + id + "-' || ls /tmp/dvl-" + id + " >/dev/null 2>&1";
    return std::system(orden.c_str()) == 0;
  };
  std::string id;
  {
    Lab lab;
    id = lab.id();
    EXPECT_TRUE(quedan(id));
  }
  EXPECT_FALSE(quedan(id));

  // A process that dies without unwinding: its guard removes the lab.
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t hijo = fork();
  if (hijo == 0) {
    Lab* lab = new Lab;
    std::string mio = lab->id() + "\n";
    (void)!write(tubo[1], mio.data(), mio.size());
    _exit(0);
  }
  close(tubo[1]);
  char b[64] = {};
  ASSERT_GT(read(tubo[0], b, sizeof b - 1), 0);
  close(tubo[0]);
  waitpid(hijo, nullptr, 0);
  id = std::string(b, strcspn(b, "\n"));
  // The guard holds the lab script's lock until the lab is gone.
  std::string esperar = "flock /tmp/dvl-" + id + ".lock true && rm -f /tmp/dvl-" + id + ".lock";
  ASSERT_EQ(std::system(esperar.c_str()), 0);
  EXPECT_FALSE(quedan(id));
}

}  // namespace
}  // namespace duvanta
