/*
 * Keeps small settings files in one folder through Win32 calls. Opening the folder gives an object
 * that remembers its path; files are then read, replaced or renamed by name inside it. A writer
 * takes an exclusive lock on a separate file and hands it to the replacing step, which writes a
 * temporary file, flushes it and moves it over the target. Reading and renaming take no lock
 * themselves. A folder or file missing when opened or read gives an empty optional, not an error.
 */
#include <windows.h>

#include <atomic>
#include <utility>
#include <vector>

#include "lib/archivos_ajustes.hpp"
#include "lib/texto.hpp"
#include "lib/texto_windows.hpp"

namespace duvanta {
namespace {

// The lock has its own file because the settings file is replaced by a rename, and a lock on the
// old file would not cover its successor.
constexpr const wchar_t* NOMBRE_CERROJO = L"config.lock";
constexpr size_t TAMANO_MAXIMO = 1 << 20;

struct Manejador {
  HANDLE h = INVALID_HANDLE_VALUE;
  Manejador() = default;
  explicit Manejador(HANDLE h) : h(h) {}
  // The source is left invalid so that one handle is not closed twice.
  Manejador(Manejador&& o) noexcept : h(std::exchange(o.h, INVALID_HANDLE_VALUE)) {}
  Manejador& operator=(Manejador&& o) noexcept {
    std::swap(h, o.h);
    return *this;
  }
  ~Manejador() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool valido() const { return h != INVALID_HANDLE_VALUE; }
};

std::string error_de(std::string_view que, const std::filesystem::path& ruta) {
  // Read first, since building the text below may overwrite the thread's last error.
  const DWORD codigo = GetLastError();
  return std::string(que) + " «" + texto_ruta(ruta) + "»: " + texto_error_windows(codigo);
}

bool es_enlace_o_carpeta(DWORD atributos) {
  return atributos & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

struct CarpetaAbierta::Interna {
  std::filesystem::path ruta;
};

struct CarpetaAbierta::Cerrojo::Interno {
  Manejador archivo;  // closing it releases the lock
};

CarpetaAbierta::Cerrojo::Cerrojo(std::unique_ptr<Interno> interno) : interno_(std::move(interno)) {}
CarpetaAbierta::Cerrojo::Cerrojo(Cerrojo&&) noexcept = default;
CarpetaAbierta::Cerrojo::~Cerrojo() = default;

CarpetaAbierta::CarpetaAbierta(std::unique_ptr<Interna> interna) : interna_(std::move(interna)) {}
CarpetaAbierta::CarpetaAbierta(CarpetaAbierta&&) noexcept = default;
CarpetaAbierta& CarpetaAbierta::operator=(CarpetaAbierta&&) noexcept = default;
CarpetaAbierta::~CarpetaAbierta() = default;

const std::filesystem::path& CarpetaAbierta::ruta() const { return interna_->ruta; }

Resultado<std::optional<CarpetaAbierta>> CarpetaAbierta::abrir(const std::filesystem::path& carpeta,
                                                               const OpcionesCarpeta& opciones) {
  if (opciones.crear) {
    std::error_code ec;
    // A failure here is not reported; the attribute query below decides whether the folder is
    // usable.
    std::filesystem::create_directories(carpeta, ec);
  }
  const DWORD atributos = GetFileAttributesW(carpeta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) {
    const DWORD codigo = GetLastError();
    if (codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND) return std::optional<CarpetaAbierta>();
    return fallo(error_de("No se pudo abrir la carpeta", carpeta));
  }
  // A directory link carries both attributes, so it passes the first test and is refused unless
  // seguir_enlace is set.
  if (!(atributos & FILE_ATTRIBUTE_DIRECTORY) ||
      (!opciones.seguir_enlace && (atributos & FILE_ATTRIBUTE_REPARSE_POINT)))
    return fallo("«" + texto_ruta(carpeta) + "» no es una carpeta.");
  auto interna = std::make_unique<Interna>();
  interna->ruta = carpeta;
  return std::optional<CarpetaAbierta>(CarpetaAbierta(std::move(interna)));
}

Resultado<CarpetaAbierta::Cerrojo> CarpetaAbierta::bloquear() {
  const auto ruta = interna_->ruta / NOMBRE_CERROJO;
  // Sharing for read and write lets other processes open the file too and wait in LockFileEx
  // instead of failing here.
  Manejador f(CreateFileW(ruta.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valido()) return fallo(error_de("No se pudo abrir", ruta));
  OVERLAPPED todo{};
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the current holder lets go. The zero offset
  // and maximal length also work on an empty file, since a lock may reach past the end.
  if (!LockFileEx(f.h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &todo))
    return fallo(error_de("No se pudo bloquear", ruta));
  auto interno = std::make_unique<Cerrojo::Interno>();
  interno->archivo = std::move(f);
  return Cerrojo(std::move(interno));
}

Resultado<std::optional<std::string>> CarpetaAbierta::leer(std::string_view nombre) {
  const auto ruta = interna_->ruta / ruta_de_utf8(nombre);
  Manejador f(CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!f.valido()) {
    const DWORD codigo = GetLastError();
    if (codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return fallo(error_de("No se pudo leer", ruta));
  }
  BY_HANDLE_FILE_INFORMATION info;
  // FILE_FLAG_OPEN_REPARSE_POINT opened a link as itself, so the attributes are the link's and it
  // can be refused here.
  if (!GetFileInformationByHandle(f.h, &info) || es_enlace_o_carpeta(info.dwFileAttributes))
    return fallo("«" + texto_ruta(ruta) + "» no es un archivo normal.");
  std::string texto;
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
      return fallo(error_de("No se pudo leer", ruta));
    if (n == 0) return std::optional<std::string>(std::move(texto));
    texto.append(buf.data(), n);
    // Exactly 1,048,576 bytes pass, which is sixteen full buffers of 65,536; one byte more is
    // refused.
    if (texto.size() > TAMANO_MAXIMO) return fallo("«" + texto_ruta(ruta) + "» es demasiado grande.");
  }
}

Resultado<void> CarpetaAbierta::reemplazar(const Cerrojo&, std::string_view nombre, std::string_view texto) {
  // For "config.json" the prefix is ".config.json.", and the first temporary file of process 4120
  // is ".config.json.4120-0.nuevo".
  const std::string prefijo = "." + std::string(nombre) + ".";
  // Under the lock no other writer is half-way: any new file left is a killed writer's.
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(interna_->ruta, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string n = texto_ruta(it->path().filename());
    if (n.starts_with(prefijo) && n.ends_with(".nuevo")) DeleteFileW(it->path().c_str());
  }

  static std::atomic<unsigned> contador{0};
  const auto destino = interna_->ruta / ruta_de_utf8(nombre);
  const auto nuevo = interna_->ruta / ruta_de_utf8(prefijo + std::to_string(GetCurrentProcessId()) + "-" +
                                                   std::to_string(contador++) + ".nuevo");
  {
    // The enclosing block closes this unshared handle before the move below, which would fail
    // while it is open.
    Manejador f(CreateFileW(nuevo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valido()) return fallo(error_de("No se pudo crear", nuevo));
    DWORD escrito = 0;
    // A short write counts as a failure, and the data is flushed before the move so that the final
    // name does not get unwritten content.
    const bool bien = WriteFile(f.h, texto.data(), static_cast<DWORD>(texto.size()), &escrito, nullptr) &&
                      escrito == texto.size() && FlushFileBuffers(f.h);
    if (!bien) {
      auto error = error_de("No se pudo escribir", destino);
      // The handle shares nothing, so the file must be closed before it can be deleted; the
      // exchange keeps the destructor from closing it again.
      CloseHandle(std::exchange(f.h, INVALID_HANDLE_VALUE));
      DeleteFileW(nuevo.c_str());
      return fallo(error);
    }
  }
  if (!MoveFileExW(nuevo.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    auto error = error_de("No se pudo reemplazar", destino);
    DeleteFileW(nuevo.c_str());
    return fallo(error);
  }
  return {};
}

Resultado<void> CarpetaAbierta::renombrar(std::string_view nombre, std::string_view nuevo) {
  const auto origen = interna_->ruta / ruta_de_utf8(nombre);
  // Without MOVEFILE_REPLACE_EXISTING a taken target name makes this fail, which apartar_config
  // relies on to keep earlier files.
  if (!MoveFileExW(origen.c_str(), (interna_->ruta / ruta_de_utf8(nuevo)).c_str(), MOVEFILE_WRITE_THROUGH))
    return fallo(error_de("No se pudo renombrar", origen));
  return {};
}

}  // namespace duvanta
