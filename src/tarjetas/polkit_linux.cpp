#include "tarjetas/polkit_linux.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <thread>

#include "lib/posix.hpp"
#include "lib/utf8.hpp"
#include "tarjetas/encender_tarjeta.hpp"

extern char** environ;

namespace duvanta {
namespace {

using namespace std::chrono_literals;

std::string xml(std::string_view texto) {
  std::string s;
  for (char c : texto) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default: s += c;
    }
  }
  return s;
}

// Installs the copy and the policy from positional parameters, so that no value becomes
// part of the script: $1 copy folder, $2 program, $3 policy folder, $4 policy text.
constexpr const char* SCRIPT_INSTALAR = R"SH(set -eu
umask 022
install -d -o root -g root -m 755 "$1"
install -o root -g root -m 755 "$2" "$1/.duvanta.nueva"
mv -f "$1/.duvanta.nueva" "$1/duvanta"
install -d -o root -g root -m 755 "$3"
printf '%s' "$4" > "$3/.org.duvanta.tarjetas.nueva"
chown root:root "$3/.org.duvanta.tarjetas.nueva"
chmod 644 "$3/.org.duvanta.tarjetas.nueva"
mv -f "$3/.org.duvanta.tarjetas.nueva" "$3/org.duvanta.tarjetas.policy"
)SH";

// Root's and nobody else's to change.
bool solo_de_root(const std::filesystem::path& ruta, bool carpeta) {
  struct stat st {};
  if (lstat(ruta.c_str(), &st) != 0) return false;
  if (carpeta ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool mismo_contenido(const std::filesystem::path& a, const std::filesystem::path& b) {
  Descriptor fa(open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Descriptor fb(open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat sa {}, sb {};
  if (!fa.valido() || !fb.valido() || fstat(fa.fd(), &sa) != 0 || fstat(fb.fd(), &sb) != 0 ||
      sa.st_size != sb.st_size)
    return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (true) {
    ssize_t na = read(fa.fd(), ba.data(), ba.size());
    if (na < 0) return false;
    if (na == 0) return true;
    size_t hecho = 0;
    while (hecho < static_cast<size_t>(na)) {
      ssize_t nb = read(fb.fd(), bb.data() + hecho, static_cast<size_t>(na) - hecho);
      if (nb <= 0) return false;
      hecho += static_cast<size_t>(nb);
    }
    if (std::memcmp(ba.data(), bb.data(), hecho) != 0) return false;
  }
}

std::string leer(const std::filesystem::path& ruta) {
  Descriptor f(open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  std::string texto;
  char b[4096];
  ssize_t n;
  while (f.valido() && (n = read(f.fd(), b, sizeof b)) > 0) texto.append(b, static_cast<size_t>(n));
  return texto;
}

}  // namespace

std::string politica_polkit(const std::filesystem::path& copia) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
      "<policyconfig>\n"
      "  <vendor>Duvanta</vendor>\n";
  for (Modo modo : MODOS) {
    const std::string nombre(nombre_modo(modo));
    s += "  <action id=\"org.duvanta.tarjetas." + nombre + "\">\n"
         "    <description>Duvanta: " + nombre + " la tarjeta del navegador</description>\n"
         "    <message>Duvanta necesita permiso para cambiar las tarjetas de red</message>\n"
         "    <defaults>\n"
         "      <allow_any>auth_admin</allow_any>\n"
         "      <allow_inactive>auth_admin</allow_inactive>\n"
         "      <allow_active>yes</allow_active>\n"
         "    </defaults>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + xml(copia.string()) + "</annotate>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.argv1\">--" + nombre + "</annotate>\n"
         "  </action>\n";
  }
  return s + "</policyconfig>\n";
}

bool tareas_listas_linux(const RutasElevacion& rutas, const Resultado<std::filesystem::path>& programa) {
  if (!programa) return false;
  return solo_de_root(rutas.carpeta_politica, true) && solo_de_root(rutas.politica(), false) &&
         leer(rutas.politica()) == politica_polkit(rutas.copia()) &&
         solo_de_root(rutas.carpeta_copia, true) && solo_de_root(rutas.copia(), false) &&
         mismo_contenido(*programa, rutas.copia());
}

Resultado<void> preparar_linux(const RutasElevacion& rutas, Ejecutor& ejecutor,
                               const Resultado<std::filesystem::path>& programa) {
  if (!programa) return fallo(programa.error());
  (void)ejecutor.ejecutar_oculto(
      rutas.pkexec, {"/bin/sh", "-c", SCRIPT_INSTALAR, "sh", rutas.carpeta_copia.string(),
                     programa->string(), rutas.carpeta_politica.string(), politica_polkit(rutas.copia())});
  if (tareas_listas_linux(rutas, programa)) return {};
  return fallo(std::string(TEXTO_SIN_PERMISO));
}

std::vector<std::string> orden_tarea(const RutasElevacion& rutas, const std::filesystem::path& programa,
                                     bool como_root, Modo modo) {
  const std::string interruptor = "--" + std::string(nombre_modo(modo));
  if (como_root) return {programa.string(), interruptor};
  return {rutas.pkexec, rutas.copia().string(), interruptor};
}

std::vector<std::string> entorno_tarea(const LeerEntorno& entorno) {
  constexpr std::array<std::string_view, 2> CARPETA = {"XDG_CONFIG_HOME", "HOME"};
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    const std::string_view par(*v);
    const auto nombre = par.substr(0, par.find('='));
    if (std::ranges::find(CARPETA, nombre) == CARPETA.end()) variables.emplace_back(par);
  }
  for (auto nombre : CARPETA) {
    const std::string n(nombre);
    if (auto valor = entorno(n.c_str())) variables.push_back(n + "=" + *valor);
  }
  return variables;
}

Resultado<void> resultado_tarea(uint32_t codigo, std::string_view errores, bool por_pkexec) {
  if (codigo == 0) return {};
  // pkexec's own answers: the prompt dismissed or refused (126), no authorization (127).
  if (por_pkexec && (codigo == 126 || codigo == 127)) return fallo(std::string(TEXTO_SIN_PERMISO));
  // The worker's message is its last line.
  std::string_view linea;
  if (const auto fin = errores.find_last_not_of(" \t\r\n"); fin != std::string_view::npos) {
    errores = errores.substr(0, fin + 1);
    const auto inicio = errores.find_last_of('\n');
    linea = inicio == std::string_view::npos ? errores : errores.substr(inicio + 1);
  }
  if (linea.empty())
    return fallo("El cambio de tarjetas terminó con un error (código " + std::to_string(codigo) + ").");
  constexpr size_t MAXIMO = 1000;
  return fallo(utf8_con_reemplazo(std::string(linea.substr(0, MAXIMO))));
}

Resultado<void> lanzar_tarea(const std::vector<std::string>& orden, Reloj* espera,
                             const std::vector<std::string>* variables, std::string_view entrada,
                             bool por_pkexec) {
  if (orden.empty()) return fallo("No hay nada que ejecutar.");
  std::vector<char*> envp;
  if (variables) {
    for (const auto& v : *variables) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
  }
  // Standard input: a socket pair, so that writing to a child that already ended cannot
  // raise SIGPIPE; standard error: a pipe read once the child ends, when it is waited for.
  int par[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) return fallo(texto_errno(errno));
  Descriptor escribe_entrada{par[0]}, lee_entrada{par[1]};
  Descriptor lee_errores, escribe_errores;
  if (espera) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC | O_NONBLOCK) != 0) return fallo(texto_errno(errno));
    lee_errores = Descriptor(tubo[0]);
    escribe_errores = Descriptor(tubo[1]);
  }
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, lee_entrada.fd(), 0);
  if (espera) posix_spawn_file_actions_adddup2(&acciones, escribe_errores.fd(), 2);
  // Only the three standard streams reach the child (pkexec and the worker run as root).
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  std::vector<std::string> resto(orden.begin() + 1, orden.end());
  auto argv = argv_de(orden.front(), resto);
  AtributosHijo atributos;
  pid_t pid;
  int error = posix_spawnp(&pid, orden.front().c_str(), &acciones, atributos.get(), argv.data(),
                           variables ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (error != 0) return fallo(texto_errno(error));
  lee_entrada.cerrar();
  escribe_errores.cerrar();
  (void)enviar_todo(escribe_entrada.fd(), std::span(reinterpret_cast<const uint8_t*>(entrada.data()), entrada.size()));
  escribe_entrada.cerrar();

  if (espera) {
    for (int sondeo = 0; sondeo < 40; ++sondeo) {
      espera->dormir(500ms);
      int estado = 0;
      pid_t r = waitpid(pid, &estado, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fallo(texto_errno(errno));
      if (r != pid) continue;
      const uint32_t codigo = WIFEXITED(estado)   ? static_cast<uint32_t>(WEXITSTATUS(estado))
                              : WIFSIGNALED(estado) ? 128u + static_cast<uint32_t>(WTERMSIG(estado))
                                                    : 1u;
      std::string errores;
      char b[4096];
      ssize_t n;
      while (errores.size() < 65536 && (n = read(lee_errores.fd(), b, sizeof b)) > 0)
        errores.append(b, static_cast<size_t>(n));
      return resultado_tarea(codigo, errores, por_pkexec);
    }
  }
  // Reaped in the background: the caller does not wait (any more). Its standard error is
  // drained meanwhile, so the worker never blocks on it nor dies writing to it.
  std::thread([pid, errores = lee_errores.soltar()] {
    if (errores >= 0) {
      Descriptor d(errores);
      const int banderas = fcntl(errores, F_GETFL);
      fcntl(errores, F_SETFL, banderas & ~O_NONBLOCK);
      char b[4096];
      while (true) {
        ssize_t n = read(errores, b, sizeof b);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
      }
    }
    esperar_hijo(pid);
  }).detach();
  return {};
}

}  // namespace duvanta
