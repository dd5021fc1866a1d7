// The stand-in tray host as a process of its own, for the page tests that drive the real
// program: the StatusNotifierWatcher on the session bus of DBUS_SESSION_BUS_ADDRESS. Writes
// "listo" on descriptor 3 once it owns the watcher's name; then answers every line read on
// its standard input with one JSON line on its standard output: the first registered item's
// title, icon name and icon folder ({} while none has registered).
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "bandeja/vigilante_bandeja.hpp"

int main() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) {
    std::cerr << "anfitrion_bandeja: DBUS_SESSION_BUS_ADDRESS is not set\n";
    return 2;
  }
  duvanta::prueba::VigilanteBandeja bandeja(bus);
  if (::write(3, "listo\n", 6) != 6) return 2;
  ::close(3);
  for (std::string linea; std::getline(std::cin, linea);) {
    nlohmann::json r = nlohmann::json::object();
    if (bandeja.item())
      r = {{"titulo", bandeja.propiedad_texto("Title")},
           {"icono", bandeja.propiedad_texto("IconName")},
           {"carpeta", bandeja.propiedad_texto("IconThemePath")}};
    std::cout << r.dump() << std::endl;
  }
  return 0;
}
