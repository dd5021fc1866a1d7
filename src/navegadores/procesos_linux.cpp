#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <cerrno>
#include <optional>
#include <string_view>

#include "lib/posix.hpp"
#include "lib/texto.hpp"
#include "navegadores/procesos_linux.hpp"

namespace duvanta {
namespace {

// The arguments joined by spaces; "" for a kernel thread or a zombie. A process that ends
// while it is read gives what was read (streams would throw here).
std::string linea_comandos(const std::filesystem::path& carpeta) {
  std::string texto;
  const Descriptor fd{::open((carpeta / "cmdline").c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd.valido()) return texto;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.fd(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    texto.append(buf, static_cast<size_t>(n));
  }
  std::ranges::replace(texto, '\0', ' ');
  return texto;
}

// The real user id of the process, from its status file; nothing when it cannot be read.
std::optional<uid_t> usuario_de(const std::filesystem::path& carpeta) {
  const Descriptor fd{::open((carpeta / "status").c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd.valido()) return std::nullopt;
  char buf[4096];
  ssize_t n;
  do n = ::read(fd.fd(), buf, sizeof buf - 1);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  const std::string_view texto(buf, static_cast<size_t>(n));
  const size_t pos = texto.find("\nUid:");
  if (pos == std::string_view::npos) return std::nullopt;
  size_t i = pos + 5;
  while (i < texto.size() && (texto[i] == '\t' || texto[i] == ' ')) ++i;
  uid_t uid = 0;
  const auto [fin, error] = std::from_chars(texto.data() + i, texto.data() + texto.size(), uid);
  if (error != std::errc{} || fin == texto.data() + i) return std::nullopt;
  return uid;
}

}  // namespace

std::vector<ProcesoPerfil> procesos_con_marca(std::string_view marca) {
  const std::string buscada = minusculas(marca);
  const auto propio = static_cast<uint32_t>(::getpid());
  const uid_t usuario = ::getuid();
  std::vector<ProcesoPerfil> procesos;
  std::error_code ec;
  for (const auto& entrada : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string nombre = entrada.path().filename().string();
    uint32_t pid = 0;
    const auto [fin, error] = std::from_chars(nombre.data(), nombre.data() + nombre.size(), pid);
    if (error != std::errc{} || fin != nombre.data() + nombre.size() || pid == propio) continue;
    const std::string linea = linea_comandos(entrada.path());
    if (minusculas(linea).find(buscada) == std::string::npos) continue;
    // Another user's browser with the same marker is none of ours, open or closed.
    if (usuario_de(entrada.path()) != usuario) continue;
    procesos.push_back({pid, es_proceso_hijo(linea)});
  }
  std::ranges::sort(procesos, {}, &ProcesoPerfil::pid);
  return procesos;
}

void enviar_senal_real(uint32_t pid, int senal) { ::kill(static_cast<pid_t>(pid), senal); }

void cerrar_con_marca(std::string_view marca, Reloj& reloj, const EnviarSenal& enviar) {
  cerrar_en_dos_pasos([&] { return procesos_con_marca(marca); },
                      [&](uint32_t pid) { enviar(pid, SIGTERM); },
                      [&](uint32_t pid) { enviar(pid, SIGKILL); }, reloj);
}

}  // namespace duvanta
