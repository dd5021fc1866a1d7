#pragma once
// The update tests' HTTPS site: authorities and certificates the test makes, the test's
// server (servidor_https.py) on a loopback address, and a thread in network and mount
// namespaces of its own where the site's names lead to loopback and only the test's
// authority is trusted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace duvanta::prueba {

inline void sh(const std::string& orden) { ASSERT_EQ(std::system(orden.c_str()), 0) << orden; }

// In `pki`: the authority "ca" signs "sitio" (ormelia.lab, otro.lab); the authority "ajena"
// signs "ajeno" (ajeno.lab), a certificate of the same kind from one not trusted.
inline void hacer_certificados(const std::filesystem::path& pki) {
  std::filesystem::create_directories(pki);
  const std::string d = pki.string();
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  for (const std::string ca : {"ca", "ajena"}) {
    sh("openssl req -x509" + ec + "-keyout " + d + "/" + ca + ".key -out " + d + "/" + ca +
       ".crt -days 2 -subj /CN=" + ca + "-prueba 2>/dev/null");
  }
  const struct {
    std::string nombre, ca, nombres;
  } certs[] = {{"sitio", "ca", "DNS:ormelia.lab,DNS:otro.lab"}, {"ajeno", "ajena", "DNS:ajeno.lab"}};
  for (const auto& c : certs) {
    std::ofstream(pki / (c.nombre + ".ext")) << "subjectAltName=" << c.nombres << "\n";
    sh("openssl req" + ec + "-keyout " + d + "/" + c.nombre + ".key -out " + d + "/" + c.nombre +
       ".csr -subj /CN=" + c.nombre + " 2>/dev/null");
    sh("openssl x509 -req -in " + d + "/" + c.nombre + ".csr -CA " + d + "/" + c.ca + ".crt -CAkey " + d + "/" +
       c.ca + ".key -CAcreateserial -days 2 -out " + d + "/" + c.nombre + ".crt -extfile " + d + "/" + c.nombre +
       ".ext 2>/dev/null");
  }
}

// The test's server on `direccion`, port 443, serving `carpeta`; ended with the test.
struct ServidorHttps {
  pid_t pid = -1;
  int salida = -1;
  bool listo = false;

  ServidorHttps(const std::string& direccion, const std::filesystem::path& cert, const std::filesystem::path& clave,
                const std::filesystem::path& carpeta) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "servidor_https.py").string();
    std::vector<std::string> args = {"python3", script, direccion, cert.string(), clave.string(), carpeta.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnp(&pid, "python3", &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);
    // Blocks until the server listens (or ends).
    salida = tubo[0];
    std::string leido;
    char b[16];
    for (ssize_t n; leido.find('\n') == std::string::npos;) {
      n = read(salida, b, sizeof b);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      leido.append(b, static_cast<size_t>(n));
    }
    listo = leido == "listo\n";
  }
  ServidorHttps(const ServidorHttps&) = delete;
  ServidorHttps& operator=(const ServidorHttps&) = delete;
  ~ServidorHttps() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (salida >= 0) close(salida);
  }
};

// Runs `f` on a thread in network and mount namespaces of its own: only lo, up; the site's
// names in its hosts file (ormelia.lab 127.0.0.1, otro.lab 127.0.0.2, ajeno.lab 127.0.0.3);
// pki/ca.crt the only authority trusted. `vista` holds the namespace's own files (a tmpfs
// there, gone with it).
inline void en_sitio_propio(const std::filesystem::path& vista, const std::filesystem::path& pki,
                            const std::function<void()>& f) {
  std::filesystem::create_directories(vista);
  std::thread hilo([&] {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) std::abort();
    if (mount("", "/", nullptr, MS_PRIVATE | MS_REC, nullptr) != 0) std::abort();
    const std::string v = vista.string();
    sh("ip link set lo up && mount -t tmpfs tmpfs " + v + " && mkdir -p " + v + "/certs");
    std::ofstream(vista / "hosts") << "127.0.0.1 ormelia.lab\n127.0.0.2 otro.lab\n127.0.0.3 ajeno.lab\n";
    std::filesystem::copy_file(pki / "ca.crt", vista / "certs/ca-certificates.crt");
    sh("mount --bind " + v + "/hosts /etc/hosts && mount --bind " + v + "/certs /etc/ssl/certs");
    f();
  });
  hilo.join();
}

}  // namespace duvanta::prueba
