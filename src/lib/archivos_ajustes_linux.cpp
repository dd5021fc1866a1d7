/*
 * Reads and replaces settings files relative to one open folder descriptor, so the work stays in
 * the same folder even if its path is later renamed or pointed elsewhere. A caller opens the
 * folder, takes the lock, reads, and passes the lock to reemplazar, which writes a temporary file
 * and renames it into place. Reading takes no lock itself, so a read that leads to a write has to
 * happen while the caller holds one.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "lib/archivos_ajustes.hpp"
#include "lib/posix.hpp"

namespace duvanta {
namespace {

constexpr const char* NOMBRE_CERROJO = "config.lock";
constexpr size_t TAMANO_MAXIMO = 1 << 20;

std::string error_de(std::string_view que, const std::filesystem::path& ruta, int codigo) {
  return std::string(que) + " «" + ruta.string() + "»: " + texto_errno(codigo);
}

bool escribir_todo(int fd, std::string_view texto) {
  while (!texto.empty()) {
    ssize_t n = ::write(fd, texto.data(), texto.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes also counts as failure, which keeps the loop from spinning without
    // progress.
    if (n <= 0) return false;
    texto.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// ".config.json.<pid>-<n>.nuevo": one writer's new file before its rename.
std::string prefijo_nuevo(std::string_view nombre) { return "." + std::string(nombre) + "."; }
constexpr std::string_view SUFIJO_NUEVO = ".nuevo";

}  // namespace

// The descriptor does the file work; the path is kept for error messages and for ruta().
struct CarpetaAbierta::Interna {
  std::filesystem::path ruta;
  Descriptor fd;
};

struct CarpetaAbierta::Cerrojo::Interno {
  Descriptor fd;  // closing it releases the lock
};

// The constructors and destructors are defined here because unique_ptr needs the complete Interno
// or Interna to delete it, and the header only declares them.
CarpetaAbierta::Cerrojo::Cerrojo(std::unique_ptr<Interno> interno) : interno_(std::move(interno)) {}
CarpetaAbierta::Cerrojo::Cerrojo(Cerrojo&&) noexcept = default;
CarpetaAbierta::Cerrojo::~Cerrojo() = default;

CarpetaAbierta::CarpetaAbierta(std::unique_ptr<Interna> interna) : interna_(std::move(interna)) {}
// A moved-from folder holds no Interna, so its other methods must not be called until it is
// assigned again.
CarpetaAbierta::CarpetaAbierta(CarpetaAbierta&&) noexcept = default;
CarpetaAbierta& CarpetaAbierta::operator=(CarpetaAbierta&&) noexcept = default;
CarpetaAbierta::~CarpetaAbierta() = default;

const std::filesystem::path& CarpetaAbierta::ruta() const { return interna_->ruta; }

Resultado<std::optional<CarpetaAbierta>> CarpetaAbierta::abrir(const std::filesystem::path& carpeta,
                                                               const OpcionesCarpeta& opciones) {
  if (opciones.crear) {
    std::error_code ec;
    // An error here is dropped; the open below decides the outcome.
    std::filesystem::create_directories(carpeta, ec);
  }
  int banderas = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // O_NOFOLLOW covers only the last part of the path; links among the parent folders are still
  // followed.
  if (!opciones.seguir_enlace) banderas |= O_NOFOLLOW;
  Descriptor fd(::open(carpeta.c_str(), banderas));
  if (!fd.valido()) {
    if (errno == ENOENT) return std::optional<CarpetaAbierta>();
    return fallo(error_de("No se pudo abrir la carpeta", carpeta, errno));
  }
  if (opciones.dueno) {
    // The owner is read from the open descriptor, not from the path, so the folder checked is the
    // one used afterwards.
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0) return fallo(error_de("No se pudo revisar la carpeta", carpeta, errno));
    if (st.st_uid != *opciones.dueno)
      return fallo("La carpeta de ajustes «" + carpeta.string() + "» es de otro usuario.");
  }
  auto interna = std::make_unique<Interna>();
  interna->ruta = carpeta;
  interna->fd = std::move(fd);
  return std::optional<CarpetaAbierta>(CarpetaAbierta(std::move(interna)));
}

Resultado<CarpetaAbierta::Cerrojo> CarpetaAbierta::bloquear() {
  // Read access is enough for flock, so a lock file made by another user still serves.
  Descriptor fd(::openat(interna_->fd.fd(), NOMBRE_CERROJO,
                         O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.valido()) return fallo(error_de("No se pudo abrir", interna_->ruta / NOMBRE_CERROJO, errno));
  struct stat st {};
  // O_NONBLOCK above keeps the open from hanging if the name is a FIFO; this test then refuses it
  // along with anything else that is not a regular file.
  if (::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode))
    return fallo("«" + (interna_->ruta / NOMBRE_CERROJO).string() + "» no es un archivo normal.");
  // Waits without a time limit. The lock belongs to this one open of the file, so a second
  // bloquear in the same process also waits, and a thread that already holds a Cerrojo for this
  // folder would block itself for good.
  while (::flock(fd.fd(), LOCK_EX) != 0)
    if (errno != EINTR) return fallo(error_de("No se pudo bloquear", interna_->ruta / NOMBRE_CERROJO, errno));
  auto interno = std::make_unique<Cerrojo::Interno>();
  interno->fd = std::move(fd);
  return Cerrojo(std::move(interno));
}

Resultado<std::optional<std::string>> CarpetaAbierta::leer(std::string_view nombre) {
  const std::string n(nombre);
  const auto ruta = interna_->ruta / n;
  Descriptor fd(::openat(interna_->fd.fd(), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valido()) {
    // Only a missing file counts as absent. A symbolic link fails with ELOOP because of O_NOFOLLOW
    // and is reported as an error.
    if (errno == ENOENT) return std::optional<std::string>();
    return fallo(error_de("No se pudo leer", ruta, errno));
  }
  struct stat st {};
  if (::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode))
    return fallo("«" + ruta.string() + "» no es un archivo normal.");
  std::string texto;
  char buffer[8192];
  while (true) {
    ssize_t r = ::read(fd.fd(), buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fallo(error_de("No se pudo leer", ruta, errno));
    if (r == 0) break;
    texto.append(buffer, static_cast<size_t>(r));
    // Counted while reading, so a file that grows meanwhile is caught too. Exactly 1048576 bytes
    // are accepted, one more is refused.
    if (texto.size() > TAMANO_MAXIMO) return fallo("«" + ruta.string() + "» es demasiado grande.");
  }
  return std::optional<std::string>(std::move(texto));
}

// The lock is not inspected: the parameter makes the caller obtain one first, and it must come
// from this same folder to keep other writers out.
Resultado<void> CarpetaAbierta::reemplazar(const Cerrojo&, std::string_view nombre, std::string_view texto) {
  const int carpeta = interna_->fd.fd();
  const std::string prefijo = prefijo_nuevo(nombre);
  // Under the lock no other writer is half-way: any new file left is a killed writer's.
  if (int copia = ::fcntl(carpeta, F_DUPFD_CLOEXEC, 0); copia >= 0) {
    // fdopendir takes over the descriptor and closedir closes it, so it gets a duplicate. The
    // duplicate shares its read position with the original, hence the rewind: without it a later
    // call would start where the previous listing ended.
    if (DIR* d = ::fdopendir(copia)) {
      ::rewinddir(d);
      while (dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        // Both ends must match: for "config.json" this removes ".config.json.812-0.nuevo" but
        // leaves "config.json" and the new files of other names alone.
        if (n.starts_with(prefijo) && n.ends_with(SUFIJO_NUEVO)) ::unlinkat(carpeta, e->d_name, 0);
      }
      ::closedir(d);
    } else {
      ::close(copia);
    }
  }

  static std::atomic<unsigned> contador{0};
  // The process id separates processes and the counter separates calls within one: process 812
  // uses "812-0", then "812-1".
  const std::string nuevo =
      prefijo + std::to_string(::getpid()) + "-" + std::to_string(contador++) + std::string(SUFIJO_NUEVO);
  const auto ruta = interna_->ruta / std::string(nombre);
  // O_EXCL makes the open fail if the name already exists, so the text never lands in a file
  // someone else created.
  Descriptor fd(::openat(carpeta, nuevo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valido()) return fallo(error_de("No se pudo crear", interna_->ruta / nuevo, errno));
  auto deshacer = [&](std::string_view que) {
    // errno is saved before unlinkat can change it, so deshacer has to be called right after the
    // step that failed. The message names the final file, not the temporary one.
    const int codigo = errno;
    ::unlinkat(carpeta, nuevo.c_str(), 0);
    return fallo(error_de(que, ruta, codigo));
  };
  if (!escribir_todo(fd.fd(), texto)) return deshacer("No se pudo escribir");
  // The contents must reach the disk before the rename; otherwise a crash could leave the final
  // name on an empty or partial file.
  if (::fsync(fd.fd()) != 0) return deshacer("No se pudo guardar en disco");
  fd.cerrar();
  if (::renameat(carpeta, nuevo.c_str(), carpeta, std::string(nombre).c_str()) != 0)
    return deshacer("No se pudo reemplazar");
  // The rename itself reaches the disk with the folder.
  (void)::fsync(carpeta);
  return {};
}

Resultado<void> CarpetaAbierta::renombrar(std::string_view nombre, std::string_view nuevo) {
  const int carpeta = interna_->fd.fd();
  // RENAME_NOREPLACE makes the existence test and the rename one step in the kernel, so a file
  // created in between is not overwritten; an existing target gives EEXIST. A file system without
  // support for the flag also ends in an error.
  if (::renameat2(carpeta, std::string(nombre).c_str(), carpeta, std::string(nuevo).c_str(), RENAME_NOREPLACE) != 0)
    return fallo(error_de("No se pudo renombrar", interna_->ruta / std::string(nombre), errno));
  (void)::fsync(carpeta);
  return {};
}

}  // namespace duvanta
