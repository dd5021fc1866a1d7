#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/resultado.hpp"

namespace duvanta {

// How a settings folder may be opened.
struct OpcionesCarpeta {
  bool crear = false;            // create it (and its parents) when missing
  bool seguir_enlace = true;     // false: a symbolic link at the folder itself is refused
  // POSIX: the folder must belong to this user id (a worker acting for a user checks it).
  std::optional<uint32_t> dueno;
};

// The settings folder held open for file work. Every file in it is opened without following
// a symbolic link; a file is replaced by writing a new file beside it (exclusive create),
// flushing it to disk and renaming it over the old one, so a reader sees the old or the new
// text and never a part of either.
class CarpetaAbierta {
 public:
  struct Interna;

  // nullopt when the folder does not exist (and `crear` is off).
  static Resultado<std::optional<CarpetaAbierta>> abrir(const std::filesystem::path& carpeta,
                                                        const OpcionesCarpeta& opciones = {});
  CarpetaAbierta(CarpetaAbierta&&) noexcept;
  CarpetaAbierta& operator=(CarpetaAbierta&&) noexcept;
  ~CarpetaAbierta();

  // The folder's lock file ("config.lock"), held until the returned object ends. Every
  // read-modify-write of the settings, by the program or by the elevated worker, holds it.
  class Cerrojo {
   public:
    struct Interno;
    explicit Cerrojo(std::unique_ptr<Interno> interno);
    Cerrojo(Cerrojo&&) noexcept;
    ~Cerrojo();

   private:
    std::unique_ptr<Interno> interno_;
  };
  Resultado<Cerrojo> bloquear();

  // The file's bytes; nullopt when it does not exist; an error when it exists but is not a
  // regular file that can be read (a link, a folder, no permission) or is larger than 1 MiB.
  Resultado<std::optional<std::string>> leer(std::string_view nombre);

  // Replaces the file as described above; only under the lock. Temporary files that a writer
  // killed mid-way left behind are removed first.
  Resultado<void> reemplazar(const Cerrojo& cerrojo, std::string_view nombre, std::string_view texto);

  // Renames `nombre` to `nuevo` when no file of that name exists yet.
  Resultado<void> renombrar(std::string_view nombre, std::string_view nuevo);

  const std::filesystem::path& ruta() const;

 private:
  explicit CarpetaAbierta(std::unique_ptr<Interna> interna);
  std::unique_ptr<Interna> interna_;
};

}  // namespace duvanta
