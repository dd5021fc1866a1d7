#pragma once
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lab/lab.hpp"

namespace duvanta::prueba {

// The network lab with a real NetworkManager managing the computer's two adapters
// (tests/lab/lab_nm.sh): DHCP from the gateways' side, a system bus of its own and a real
// polkitd whose rule gives the test user "prueba" what the active user of a desktop has.
// Bus, polkitd and NetworkManager share a mount namespace in which /run/dbus holds the
// private bus; programs entered there find it as the system bus. Removing the lab removes it
// all (its processes live in the lab's namespaces, its files in the lab's folder).
class LabNm : public Lab {
 public:
  struct Salida {
    int estado = -1;  // exit status, or -1 when the command did not end normally
    std::string texto;  // standard output and error
  };

  static std::optional<std::string> motivo_para_saltar() {
    if (auto motivo = Lab::motivo_para_saltar()) return motivo;
    for (const char* p : {"NetworkManager", "nmcli", "dbus-daemon", "busctl", "nsenter", "setpriv", "unshare"})
      if (std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) != 0)
        return std::string("the NetworkManager lab needs ") + p + " (scripts/dependencias.sh installs it)";
    if (access("/usr/lib/polkit-1/polkitd", X_OK) != 0)
      return "the NetworkManager lab needs polkitd (scripts/dependencias.sh installs it)";
    return std::nullopt;
  }

  // How the second adapter's saved profile comes: connecting by itself, or (as a second Wi-Fi
  // or a phone on a desktop) only when asked, so the lab starts with it disconnected.
  enum class Segunda { automatica, a_mano };

  explicit LabNm(Segunda segunda = Segunda::automatica) {
    auto r = script_nm("arriba", segunda == Segunda::a_mano ? " escritorio" : "");
    if (r.estado != 0) {
      std::ifstream f(dato("carpeta") + "/nm/NetworkManager.log");
      throw std::runtime_error("NetworkManager did not take the lab's adapters: " + r.texto + "\n" +
                               std::string(std::istreambuf_iterator<char>(f), {}));
    }
    size_t pos = 0;
    while (pos < r.texto.size()) {
      size_t fin = r.texto.find('\n', pos);
      std::string linea = r.texto.substr(pos, fin - pos);
      if (auto igual = linea.find('='); igual != std::string::npos) nm_[linea.substr(0, igual)] = linea.substr(igual + 1);
      pos = fin == std::string::npos ? r.texto.size() : fin + 1;
    }
  }

  // A failed test shows what NetworkManager did (its log without the debug lines), since the
  // lab and its log go with it.
  ~LabNm() {
    if (!::testing::Test::HasFailure()) return;
    std::ifstream f(registro());
    std::string linea, texto;
    while (std::getline(f, linea))
      if (linea.find("<debug>") == std::string::npos && linea.find("<trace>") == std::string::npos) texto += linea + "\n";
    std::fprintf(stderr, "NetworkManager's log:\n%s", texto.c_str());
  }

  // The private system bus as seen from anywhere on this machine ("unix:path=/tmp/...").
  std::string bus() const { return nm_.at("bus"); }
  // NetworkManager's log (level INFO: state changes, DHCP leases, activations).
  std::filesystem::path registro() const { return nm_.at("registro"); }
  // The saved profile (keyfile) of "principal" or "segunda".
  std::filesystem::path perfil(const std::string& enlace) const { return nm_.at("perfil_" + enlace); }
  // polkitd's folders of actions (the machine's policies, copied) and of rules, which it
  // reads again when a file there changes.
  std::filesystem::path acciones() const { return nm_.at("acciones"); }
  std::filesystem::path reglas() const { return nm_.at("reglas"); }
  // The second adapter's address and gateway after nueva_concesion().
  std::string nueva_ip() const { return nm_.at("nueva_ip"); }
  std::string nueva_gw() const { return nm_.at("nueva_gw"); }

  // What goes before a program to run it inside the computer (its network, its /etc, the
  // mount namespace with the private bus at /run/dbus) as "prueba", with
  // DBUS_SYSTEM_BUS_ADDRESS, HOME and a desktop user's PATH set.
  std::string prefijo_prueba() const {
    return prefijo_root() + " setpriv --reuid=" + dato("usuario_id") + " --regid=" + dato("usuario_id") +
           " --clear-groups env HOME=" + dato("casa") +
           " USER=prueba LOGNAME=prueba PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  }
  // The same as root.
  std::string prefijo_root() const {
    return "nsenter -t " + nm_.at("ancla") +
           " -n -m -u env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket";
  }

  // A shell command in the computer as "prueba" / as root ("nmcli device disconnect segunda").
  Salida como_prueba(const std::string& orden) const { return ejecutar_texto(prefijo_prueba() + " sh -c " + citar(orden)); }
  Salida como_root(const std::string& orden) const { return ejecutar_texto(prefijo_root() + " sh -c " + citar(orden)); }

  // One line per field of `nmcli -g CAMPOS device show ENLACE`, as root: what NetworkManager
  // holds ("100 (connected)\n10.2.0.2/24\n10.2.0.1" for GENERAL.STATE,IP4.ADDRESS,IP4.GATEWAY).
  std::string dispositivo(const std::string& enlace, const std::string& campos) const {
    auto r = como_root("nmcli -g " + campos + " device show " + enlace);
    while (!r.texto.empty() && r.texto.back() == '\n') r.texto.pop_back();
    return r.texto;
  }

  // Runs `f` on a thread inside the computer as a program entered there sees it (network,
  // /etc, the private bus at /run/dbus), with the thread's own credentials of "prueba" (or
  // root's). The rest of the process keeps its own; a bus connection made in `f` carries the
  // thread's credentials, so make and drop it there.
  void en_computadora_nm(const std::function<void()>& f, bool como_prueba = true) const {
    const auto id = static_cast<uid_t>(std::stoul(dato("usuario_id")));
    en_computadora_nm_como(como_prueba ? std::optional<uid_t>(id) : std::nullopt, f);
  }

  // The same with the credentials of user `id` (uid and gid), or root's without one.
  void en_computadora_nm_como(std::optional<uid_t> id, const std::function<void()>& f) const {
    const std::string ancla = "/proc/" + nm_.at("ancla") + "/ns/";
    std::thread hilo([&] {
      for (auto [ns, tipo] : {std::pair{"net", CLONE_NEWNET}, {"uts", CLONE_NEWUTS}, {"mnt", CLONE_NEWNS}}) {
        // A thread may change its mount namespace once its file system facts are its own.
        if (tipo == CLONE_NEWNS && unshare(CLONE_FS) != 0) std::abort();
        int fd = open((ancla + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, tipo) != 0) std::abort();
        close(fd);
      }
      // Raw calls: the C library's would change the credentials of every thread.
      if (id && (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, *id, *id, *id) != 0 ||
                 syscall(SYS_setresuid, *id, *id, *id) != 0))
        std::abort();
      f();
    });
    hilo.join();
  }

  // Waits until NetworkManager has taken one more renewal of the second adapter's lease (the
  // lease is renewed every few seconds; address and gateway stay).
  void esperar_renovacion() const {
    if (script_nm("renovar").estado != 0) throw std::runtime_error("no renewal of segunda's lease");
  }

  // The second adapter's network moves: its DHCP reservation becomes nueva_ip() through
  // nueva_gw(), and the adapter is reconnected, as after a replugged cable. Returns once
  // NetworkManager holds the new lease.
  void nueva_concesion() const {
    if (script_nm("nueva").estado != 0) throw std::runtime_error("segunda did not get its new lease");
  }

  // The same move without a reconnection: the applied connection (with what the program put
  // on it) is reapplied with one DHCP setting changed, and the DHCP client gets the new lease.
  void otra_direccion() const {
    if (script_nm("otra").estado != 0) throw std::runtime_error("segunda did not get another address");
  }

  static std::filesystem::path script_nm_ruta() { return std::filesystem::path(__FILE__).parent_path() / "lab_nm.sh"; }

 private:
  static std::string citar(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
  }

  static Salida ejecutar_texto(const std::string& orden) {
    Salida s;
    FILE* p = popen((orden + " 2>&1 </dev/null").c_str(), "re");
    if (!p) return s;
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) s.texto.append(b, n);
    const int e = pclose(p);
    s.estado = WIFEXITED(e) ? WEXITSTATUS(e) : -1;
    return s;
  }

  Salida script_nm(const std::string& orden, const std::string& extra = "") const {
    return ejecutar_texto(citar(script_nm_ruta().string()) + " " + orden + " " + id() + extra);
  }

  std::map<std::string, std::string> nm_;
};

#define NECESITA_LAB_NM()                                                \
  do {                                                                   \
    if (auto motivo = ::duvanta::prueba::LabNm::motivo_para_saltar())    \
      OMITIR(*motivo);                                                   \
  } while (0)

}  // namespace duvanta::prueba
