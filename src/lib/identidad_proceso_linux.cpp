#include <unistd.h>

#include <fstream>
#include <sstream>

#include "lib/identidad_proceso.hpp"

namespace duvanta {

uint32_t pid_propio() { return static_cast<uint32_t>(getpid()); }

std::string id_arranque() {
  std::ifstream f("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(f, id);
  return id;
}

// Field 22 of /proc/PID/stat, counted after the command name (which may hold spaces and
// parentheses of its own).
std::optional<uint64_t> inicio_de_proceso(uint32_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return std::nullopt;
  const auto fin_nombre = linea.rfind(')');
  if (fin_nombre == std::string::npos) return std::nullopt;
  std::istringstream resto(linea.substr(fin_nombre + 1));
  std::string campo;
  for (int i = 3; i <= 22; ++i)
    if (!(resto >> campo)) return std::nullopt;
  try {
    return std::stoull(campo);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace duvanta
