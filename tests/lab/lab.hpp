#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/ejecutor.hpp"
#include "lib/reloj.hpp"
#include "proxy/ipv4.hpp"
#include "proxy/red_prueba.hpp"
#include "tarjetas/cambio_linux.hpp"
#include "tarjetas/revision_linux.hpp"

extern char** environ;

namespace duvanta::prueba {

// The network lab (tests/lab/lab.sh) as a test fixture: built in the constructor, removed in
// the destructor. A guard process removes it too when this process dies without unwinding,
// so no exit path leaves namespaces, links or processes behind.
class Lab {
 public:
  // Why the lab cannot run here, or nothing.
  static std::optional<std::string> motivo_para_saltar() {
    if (!puede_aislar())
      return "the network lab needs root (network namespaces); CI runs as root";
    for (const char* p : {"ip", "dnsmasq", "tcpdump", "python3"})
      if (std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) != 0)
        return std::string("the network lab needs ") + p + " (scripts/dependencias.sh installs it)";
    return std::nullopt;
  }

  Lab() : id_(nuevo_id()) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[0], 0);
    guardia_ = lanzar({"guardia", id_}, &acciones);
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[0]);
    aviso_ = tubo[1];
    auto salida = ejecutar({"arriba", id_});
    if (!salida) {
      cerrar();
      throw std::runtime_error("the network lab could not be built");
    }
    size_t pos = 0;
    while (pos < salida->size()) {
      size_t fin = salida->find('\n', pos);
      std::string linea = salida->substr(pos, fin - pos);
      if (auto igual = linea.find('='); igual != std::string::npos) datos_[linea.substr(0, igual)] = linea.substr(igual + 1);
      pos = fin == std::string::npos ? salida->size() : fin + 1;
    }
  }
  ~Lab() { cerrar(); }
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  const std::string& id() const { return id_; }
  std::string dato(const std::string& clave) const { return datos_.at(clave); }
  Ipv4 ip(const std::string& clave) const { return *leer_ipv4(dato(clave)); }

  // Runs `f` on a thread inside the computer, as a program run there sees it: its network and
  // its /etc files (threads and processes it starts stay there).
  void en_computadora(const std::function<void()>& f) const { en_namespace(dato("ns_pc"), f); }

  // What every real session has on the computer: the metrics (5 and 9000) and the second
  // adapter's source rule and table, set as the worker sets them. Answers what is still
  // missing afterwards (nothing, when all took).
  RevisionSalida como_en_sesion() const {
    RevisionSalida revision;
    en_computadora([&] {
      (void)ejecutar_cambio_linux(ejecutor_real(), reloj_real(), Modo::ajustar,
                                  {.tarjeta = "segunda", .principal = "principal"}, nullptr);
      revision = revisar_salida_linux("principal", "segunda");
    });
    return revision;
  }

  // IPv4 packets seen on the main link since the lab was built; ends the capture.
  uint64_t paquetes_en_principal() const {
    auto salida = ejecutar({"paquetes", id_});
    if (!salida) throw std::runtime_error("capture failed");
    return std::stoull(*salida);
  }

  // The same packets, one line each (time, addresses, protocol), so a failure shows them.
  std::string lista_en_principal() const {
    auto salida = ejecutar({"lista", id_});
    if (!salida) throw std::runtime_error("capture failed");
    return *salida;
  }

  // Starts the network-service stand-in (lab.sh servicio): a link that comes up without a
  // default route gets one through its gateway with metric 50.
  void arrancar_servicio_red() const {
    if (!ejecutar({"servicio", id_})) throw std::runtime_error("the network service did not start");
  }

  // A command inside one of the lab's namespaces ("ip addr flush dev segunda").
  bool en(const std::string& clave_ns, const std::string& orden) const {
    return std::system(("ip netns exec " + dato(clave_ns) + " " + orden).c_str()) == 0;
  }

  // Queries the lab's name server has answered, one line each ("query[A] x from 10.2.0.2").
  std::string registro_dns() const {
    std::ifstream f(dato("carpeta") + "/dns.log");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  static std::filesystem::path script() { return std::filesystem::path(__FILE__).parent_path() / "lab.sh"; }

 private:
  static std::string nuevo_id() {
    std::random_device azar;
    return std::to_string(getpid() % 100000) + "x" + std::to_string(azar() % 100000);
  }

  static pid_t lanzar(std::vector<std::string> args, posix_spawn_file_actions_t* acciones) {
    std::string programa = script().string();
    std::vector<char*> argv = {programa.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, programa.c_str(), acciones, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot run " + programa);
    return pid;
  }

  // Runs lab.sh and answers its standard output, or nothing when it fails.
  static std::optional<std::string> ejecutar(std::vector<std::string> args) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    pid_t pid = lanzar(std::move(args), &acciones);
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);
    std::string salida;
    char b[512];
    ssize_t n;
    while ((n = read(tubo[0], b, sizeof b)) > 0) salida.append(b, static_cast<size_t>(n));
    close(tubo[0]);
    int estado = 0;
    waitpid(pid, &estado, 0);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return std::nullopt;
    return salida;
  }

  // As `ip netns exec` does, for one thread: the namespace's network, and a view of the files
  // of its own in which /etc/netns/NS/* stand over /etc/* and /sys shows the namespace's links.
  // Nothing mounted here reaches the machine's view (the thread's mounts are slaves).
  static void en_namespace(const std::string& ns, const std::function<void()>& f) {
    std::thread hilo([&] {
      int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) std::abort();
      close(fd);
      if (unshare(CLONE_NEWNS) != 0 || mount("", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0) std::abort();
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator("/etc/netns/" + ns, ec)) {
        const auto destino = std::filesystem::path("/etc") / e.path().filename();
        if (!std::filesystem::exists(destino, ec)) continue;
        if (mount(e.path().c_str(), destino.c_str(), nullptr, MS_BIND, nullptr) != 0) std::abort();
      }
      if (umount2("/sys", MNT_DETACH) == 0) mount(ns.c_str(), "/sys", "sysfs", 0, nullptr);
      f();
    });
    hilo.join();
  }

  // End of input makes the guard remove the lab; waiting for it makes removal synchronous.
  void cerrar() {
    if (aviso_ >= 0) close(aviso_);
    aviso_ = -1;
    if (guardia_ > 0) waitpid(guardia_, nullptr, 0);
    guardia_ = -1;
  }

  std::string id_;
  pid_t guardia_ = -1;
  int aviso_ = -1;
  std::map<std::string, std::string> datos_;
};

#define NECESITA_LAB()                                                   \
  do {                                                                   \
    if (auto motivo = ::duvanta::prueba::Lab::motivo_para_saltar())      \
      OMITIR(*motivo);                                                   \
  } while (0)

}  // namespace duvanta::prueba
