/*
 * Does the same three jobs through the Win32 API: clears a name and leaves an empty file, reads a
 * download in blocks up to a cap, and writes a new file from a producer. Handles are held by
 * Manejador, so early returns close them. Failures become texts made from GetLastError or from a
 * fixed error code.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "actualizacion/archivos.hpp"
#include "lib/texto_windows.hpp"

namespace duvanta {
namespace {

// Owns one handle and closes it on scope exit. INVALID_HANDLE_VALUE, which CreateFileW gives on
// failure, marks it as empty.
struct Manejador {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Manejador() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

Resultado<void> preparar_destino(const std::filesystem::path& ruta) {
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos != INVALID_FILE_ATTRIBUTES) {
    // A link is removed as itself; a folder cannot be, and stays refused.
    const bool regular = !(atributos & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    if (!DeleteFileW(ruta.c_str())) return fallo(texto_error_windows(GetLastError()));
    // As with a plain file the link itself has been deleted, but the call still fails; the next
    // one can succeed. Folders already failed at DeleteFileW.
    if (!regular) return fallo(texto_error_windows(ERROR_CANT_ACCESS_FILE));
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return fallo(texto_error_windows(GetLastError()));
  }
  // CREATE_NEW fails if the name exists again by now. The handle closes on return, leaving an
  // empty file.
  Manejador nuevo{CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (nuevo.h == INVALID_HANDLE_VALUE) return fallo(texto_error_windows(GetLastError()));
  return {};
}

Resultado<void> leer_descarga(const std::filesystem::path& ruta, uint64_t tope, const Bloque& bloque) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused below. No other
  // writer may hold it open while we read.
  Manejador f{CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return fallo(texto_error_windows(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f.h, &info)) return fallo(texto_error_windows(GetLastError()));
  // Read from the open handle, so it describes the file that ReadFile will use. More than one hard
  // link means that the same content can be reached under another name, and is refused.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks != 1)
    return fallo(texto_error_windows(ERROR_CANT_ACCESS_FILE));
  uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
      return fallo(texto_error_windows(GetLastError()));
    // A successful read of zero bytes is the end of the file; an empty file therefore succeeds
    // without calling bloque.
    if (n == 0) return {};
    total += n;
    // The block that crosses the cap is not delivered, but earlier ones have been; the caller must
    // not rely on them until this returns success.
    if (total > tope) return fallo(std::string(TEXTO_DESCARGA_GRANDE));
    if (!bloque(std::string_view(buf.data(), n))) return fallo(texto_error_windows(ERROR_WRITE_FAULT));
  }
}

// The permissions argument is left unnamed because it has no effect here.
Resultado<void> escribir_archivo_nuevo(const std::filesystem::path& ruta, const Fuente& fuente,
                                       std::filesystem::perms) {
  Manejador f{CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return fallo(texto_error_windows(GetLastError()));
  // Closes before deleting, because the handle was opened with no sharing and DeleteFileW would
  // fail while it is open. Resetting h keeps the destructor from closing it twice.
  auto deshacer = [&](const std::string& motivo) {
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    DeleteFileW(ruta.c_str());
    return fallo(motivo);
  };
  // Holds the WriteFile error, since the callback can only answer false; it takes precedence over
  // the error fuente returns.
  DWORD error = 0;
  auto escrito = fuente([&](std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD n = 0;
      // WriteFile takes a 32-bit length, so each request is capped at 1 MiB: 2.5 MiB goes out as
      // 1, 1 and 0.5 when each write is complete.
      const DWORD pedir = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(f.h, bytes.data(), pedir, &n, nullptr)) {
        error = GetLastError();
        return false;
      }
      bytes.remove_prefix(n);
    }
    return true;
  });
  if (error != 0) return deshacer(texto_error_windows(error));
  if (!escrito) return deshacer(escrito.error());
  // Success is reported only after the data has been flushed to the disk.
  if (!FlushFileBuffers(f.h)) return deshacer(texto_error_windows(GetLastError()));
  return {};
}

}  // namespace duvanta
