#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "lib/config.hpp"
#include "lib/sistema.hpp"

namespace duvanta {

// The program's settings: read from the folder's file once, then held here, and saved from
// here alone; the elevated runs act on them and their answers are recorded here
// (anotar_ajustadas). On Windows the elevated task also writes `ajustadas` in the file
// (under the same lock), so a change of the choices keeps the file's `ajustadas`. Safe to
// use from any thread.
class Ajustes : public Eleccion {
 public:
  // A file that cannot be used is renamed aside (config.json.dañado-…), never overwritten,
  // and `aviso` tells the user.
  explicit Ajustes(std::filesystem::path carpeta);

  Config leer() const override;

  // Changes the choices in memory, then saves: under the folder's lock the file is read,
  // its `ajustadas` taken, and the whole record written anew. A failed save keeps the
  // choice for this run and answers the error.
  Resultado<void> cambiar(const std::function<void(Config&)>& cambio);

  // Records what an elevated run fixed, in memory and in the file (a failed save keeps it
  // for this run).
  void anotar_ajustadas(const std::vector<std::string>& ajustadas) override;

  // TEXTO_AJUSTES_APARTADOS while the choices made since start have not been saved yet;
  // "" otherwise.
  std::string aviso() const;

  const std::filesystem::path& carpeta() const { return carpeta_; }

 private:
  // With m_ held: saves the whole record, `ajustadas` from the file unless `propias`.
  Resultado<void> guardar(bool propias);
  // With m_ and the folder's lock held: sets an unusable file aside and records the notice.
  Resultado<void> apartar(CarpetaAbierta& carpeta);

  mutable std::mutex m_;
  std::filesystem::path carpeta_;
  Config config_;
  std::string aviso_;
};

}  // namespace duvanta
