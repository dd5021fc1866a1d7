// Child program for the runner's tests on Windows. Writes, in this order: `ruido=N` bytes to
// stderr, then to stdout whether stdin was at its end and whether it has a console window,
// then each argument on its own line (UTF-8). Sleeps `dormir=MS` first; exits with `salir=N`.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void escribir(HANDLE h, const std::string& texto) {
  DWORD n = 0;
  for (size_t hecho = 0; hecho < texto.size(); hecho += n)
    if (!WriteFile(h, texto.data() + hecho, static_cast<DWORD>(texto.size() - hecho), &n, nullptr)) return;
}

std::string utf8(const wchar_t* texto) {
  int n = WideCharToMultiByte(CP_UTF8, 0, texto, -1, nullptr, 0, nullptr, nullptr);
  std::string r(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, texto, -1, r.data(), n, nullptr, nullptr);
  return r;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE), errores = GetStdHandle(STD_ERROR_HANDLE);
  int codigo = 0;
  std::string eco;
  for (int i = 1; i < argc; ++i) {
    std::string a = utf8(argv[i]);
    if (a.rfind("ruido=", 0) == 0) escribir(errores, std::string(std::stoul(a.substr(6)), 'e'));
    if (a.rfind("salir=", 0) == 0) codigo = std::stoi(a.substr(6));
    if (a.rfind("dormir=", 0) == 0) Sleep(static_cast<DWORD>(std::stoul(a.substr(7))));
    eco += a + "\n";
  }
  char c;
  DWORD leidos = 0;
  bool fin = !ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &leidos, nullptr) || leidos == 0;
  escribir(salida, std::string("entrada:") + (fin ? "fin" : "datos") + "\n");
  escribir(salida, std::string("ventana:") + (GetConsoleWindow() ? "si" : "no") + "\n");
  escribir(salida, eco);
  return codigo;
}
