// Runs on Windows (under wine here): the runner, the settings folder and the proxy with the
// system's own processes, environment, files and sockets.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <fstream>
#include <atomic>
#include <thread>

#include "lib/carpeta_ajustes.hpp"
#include "lib/config.hpp"
#include "lib/ejecutor.hpp"
#include "lib/entorno_windows.hpp"
#include "lib/sistema.hpp"
#include "lib/texto.hpp"
#include "lib/texto_windows.hpp"
#include "main/copia_unica.hpp"
#include "navegadores/lanzamiento.hpp"
#include "navegadores/linea_comandos.hpp"
#include "navegadores/procesos.hpp"
#include "navegadores/procesos_nativos.hpp"
#include "plataforma/sistema_actual.hpp"
#include "proxy/proxy_local.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

// Starts helper programs that must sit in the test executable's own folder and judges them by exit
// code, captured output and the system's process list. Tests that touch settings point APPDATA at
// a folder under the temporary one through EntornoTemporal, and Programa does the same for whole
// runs of duvanta.exe, which inherits that environment. The environment belongs to the whole
// process, so these tests cannot run side by side in threads. The proxy test brings its own server
// thread and client, both on loopback.
std::filesystem::path junto_a_la_prueba(const char* nombre) {
  return ruta_ejecutable_windows().value().parent_path() / nombre;
}

// In C++20 u8string() holds char8_t, which does not convert to std::string, so the bytes are
// copied over one by one.
std::string utf8(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The child echoes each argument on a line of its own, so comparing all of stdout shows whether
// quoting kept them whole: inner quotes, a final backslash that could escape a closing quote, an
// empty argument and a line break. The two lines before the echo require stdin to be at its end
// and no console window.
TEST(EjecutorWindows, CapturaAmbasSalidasConArgumentosEnteros) {
  const std::string hijo = utf8(junto_a_la_prueba("hijo_prueba.exe"));
  // 1 MiB on stderr before anything on stdout: a runner that read one pipe after the other
  // would wait forever.
  const std::vector<std::string> argumentos = {
      "ruido=1048576", "salir=7", "con espacio", "comillas \"dobles\" y 'simples'",
      "barra\\final\\", "", "línea\nnueva", "ñandú 日本"};
  auto r = ejecutor_real().ejecutar_oculto(hijo, argumentos);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->codigo_salida, 7u);
  EXPECT_EQ(r->errores, std::string(1048576, 'e'));
  std::string esperado = "entrada:fin\nventana:no\n";
  for (const auto& a : argumentos) esperado += a + "\n";
  EXPECT_EQ(r->salida, esperado);
}

TEST(EjecutorWindows, ProgramaInexistenteDaElTextoDelSistema) {
  auto r = ejecutor_real().ejecutar_oculto("no-existe-duvanta.exe", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
}

// Only two characters are compared because echo ends its line with a line break.
TEST(EjecutorWindows, ProgramaSinRutaSeBuscaComoElSistema) {
  auto r = ejecutor_real().ejecutar_oculto("cmd.exe", {"/c", "echo", "ok"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->salida.substr(0, 2), "ok");
}

// Sets a variable for the length of a scope. When it had no value before, antes stays empty and
// the destructor passes null, which deletes the variable.
struct EntornoTemporal {
  std::wstring nombre;
  std::optional<std::wstring> antes;
  EntornoTemporal(const wchar_t* n, const wchar_t* valor) : nombre(n) {
    wchar_t buf[32768];
    if (DWORD largo = GetEnvironmentVariableW(n, buf, 32768)) antes = std::wstring(buf, largo);
    SetEnvironmentVariableW(n, valor);
  }
  ~EntornoTemporal() { SetEnvironmentVariableW(nombre.c_str(), antes ? antes->c_str() : nullptr); }
};

TEST(AjustesWindows, IdaYVueltaEnUnaCarpetaConLetrasNoAscii) {
  const std::filesystem::path base = carpeta_temporal_windows() / L"duvanta-prueba Ñandú Çé 日本";
  // A run that was cut short may have left its folder behind, and an old config.json would spoil
  // the checks.
  std::filesystem::remove_all(base);
  EntornoTemporal appdata(L"APPDATA", base.c_str());
  EntornoTemporal usuario(L"USERNAME", L"José Ñúñez");

  EXPECT_EQ(leer_entorno_real("USERNAME"), "José Ñúñez");
  EXPECT_EQ(leer_entorno_real("DUVANTA_NO_EXISTE"), std::nullopt);
  const auto carpeta = sistema_actual().carpeta_ajustes();
  EXPECT_EQ(carpeta, base / L"Duvanta");

  const Config config{"Wi-Fi 'casa' ñ", "Ethernet 2", {"Ethernet 2", "Wi-Fi 'casa' ñ"}, "firefox"};
  guardar_config(carpeta, config);
  const std::wstring archivo = (base / L"Duvanta" / L"config.json").wstring();
  // Asks the system for the exact wide path. A folder name garbled the same way on writing and on
  // reading would pass the round trip below but not this.
  EXPECT_NE(GetFileAttributesW(archivo.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(cargar_config(carpeta), config);
  std::filesystem::remove_all(base);
}

// A null value deletes APPDATA for the length of the test.
TEST(AjustesWindows, SinAppdataVaALaCarpetaTemporal) {
  EntornoTemporal appdata(L"APPDATA", nullptr);
  EXPECT_EQ(sistema_actual().carpeta_ajustes(), carpeta_temporal_windows() / "Duvanta");
}

TEST(AjustesWindows, AppdataNoUnicodeVaALaCarpetaTemporal) {
  // 0xD800 is the first half of a surrogate pair and 'x' is no second half, so this is not valid
  // UTF-16 and has no UTF-8 form.
  const wchar_t roto[] = {L'C', L':', L'\\', 0xD800, L'x', 0};
  EntornoTemporal appdata(L"APPDATA", roto);
  EXPECT_EQ(sistema_actual().carpeta_ajustes(), carpeta_temporal_windows() / "Duvanta");
}

TEST(RutaEjecutable, EsEsteProgramaConSuRutaCompleta) {
  auto ruta = ruta_ejecutable_windows();
  ASSERT_TRUE(ruta.has_value()) << ruta.error();
  EXPECT_TRUE(ruta->is_absolute());
  EXPECT_EQ(ruta->filename(), "humo_windows_test.exe");
}

TEST(ProcesosWindows, ListaDelSistemaConLineaDeComandos) {
  // A stand-in browser, launched the way browsers are, with a profile folder in its arguments.
  const std::string perfil = "C:\\datos ñ\\Duvanta\\Perfil Firefox";
  // The child sleeps 1500 ms so that it is still running when the process list is taken.
  auto pid = lanzar_proceso_visible(junto_a_la_prueba("hijo_prueba.exe"), {"dormir=1500", "-profile", perfil});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  const auto procesos = listar_procesos_windows();
  auto it = std::find_if(procesos.begin(), procesos.end(), [&](const auto& p) { return p.pid == *pid; });
  ASSERT_NE(it, procesos.end());
  EXPECT_EQ(minusculas(it->nombre), "hijo_prueba.exe");
  // The quotes are expected because the profile path contains spaces.
  EXPECT_NE(it->linea.find("-profile \"" + perfil + "\""), std::string::npos) << it->linea;
  EXPECT_TRUE(std::any_of(procesos.begin(), procesos.end(), [](const auto& p) { return p.pid == pid_propio_windows(); }));
  const auto del_perfil = elegir_procesos_del_perfil(procesos, pid_propio_windows(), {perfil});
  EXPECT_NE(std::find(del_perfil.begin(), del_perfil.end(), ProcesoPerfil{*pid, false}), del_perfil.end());
  // A path that merely begins with the one in the child's arguments must not match.
  EXPECT_TRUE(elegir_procesos_del_perfil(procesos, pid_propio_windows(), {perfil + "\\prefs.js"}).empty());
  WaitForSingleObject(OpenProcess(SYNCHRONIZE, FALSE, *pid), 10000);
}

// A browser ends with the program that opened it, also when the program is killed: the job
// it was put in ends it.
TEST(LanzamientoWindows, ElNavegadorNoSobreviveAlPrograma) {
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  HANDLE lee = nullptr, escribe = nullptr;
  ASSERT_TRUE(CreatePipe(&lee, &escribe, &heredable, 0));
  // Both ends were created inheritable; the reading end is taken out so that only the writing end
  // reaches the program.
  SetHandleInformation(lee, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdOutput = inicio.hStdError = escribe;
  // The sleep of 600000 ms is ten minutes, far beyond the 30 s waits below, so an end seen there
  // is not the child finishing by itself.
  std::wstring linea = L"\"" + junto_a_la_prueba("lanzador_prueba.exe").wstring() + L"\" \"" +
                       junto_a_la_prueba("hijo_prueba.exe").wstring() + L"\" +dormir=600000";
  PROCESS_INFORMATION programa{};
  // CreateProcessW may write into the command line, hence the modifiable buffer. TRUE lets the
  // program inherit the pipe.
  ASSERT_TRUE(CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio, &programa));
  // While this process kept its own copy of the writing end, the read loop would not see the pipe
  // end if the program died without writing a line.
  CloseHandle(escribe);
  CloseHandle(programa.hThread);
  std::string texto;
  char c;
  DWORD n = 0;
  while (ReadFile(lee, &c, 1, &n, nullptr) && n == 1 && c != '\n') texto += c;
  CloseHandle(lee);
  // Text without a leading number gives 0, which the next check refuses.
  const DWORD pid = static_cast<DWORD>(std::strtoul(texto.c_str(), nullptr, 10));
  ASSERT_NE(pid, 0u) << texto;
  // Opened while the browser runs: the handle stays tied to that process even if its pid is later
  // given to another.
  HANDLE navegador = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(navegador, nullptr);
  // A wait of zero only asks for the state, and WAIT_TIMEOUT means still running. Without it, a
  // browser that had already ended would pass the last check.
  EXPECT_EQ(WaitForSingleObject(navegador, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // TerminateProcess lets the program run no cleanup of its own, so the browser's end cannot come
  // from an orderly exit.
  TerminateProcess(programa.hProcess, 9);
  WaitForSingleObject(programa.hProcess, 30000);
  CloseHandle(programa.hProcess);
  EXPECT_EQ(WaitForSingleObject(navegador, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(navegador);
}

// Our splitting of command lines gives what the system's own gives.
TEST(ProcesosWindows, LineaDeComandosComoCommandLineToArgvW) {
  // The cases mix quotes, backslashes, empty arguments and tabs. For example, in a \\"b c" d the
  // two backslashes before the quote become one and the quote still opens, giving a, \b c and d.
  for (std::string_view linea :
       {"a.exe", "\"C:\\Program Files\\a.exe\" -profile \"C:\\d \u00f1\\Duvanta\\Perfil Firefox\"",
        "a --user-data-dir=\"C:\\d\\Perfil Google Chrome\" --type=renderer", "\"C:\\a\\\"b c",
        "a b\"c d\"e f", "a \"\" \"\"", "a \\\\\"b c\" d", "a \\\"b c", "a \\\\\\\"b",
        "a c:\\x\\y\\ z", "a \"b\"\"c\" d", "a \"\"\"b\"\"\" c", "a \"\"\"\" b", "a \"b c  ", "a\tb  \t c  "}) {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(ancho(linea).c_str(), &n);
    ASSERT_NE(argv, nullptr) << linea;
    std::vector<std::string> del_sistema;
    for (int i = 0; i < n; ++i) del_sistema.push_back(estrecho(argv[i]));
    // The array and its strings are one block, so a single LocalFree releases them all.
    LocalFree(argv);
    EXPECT_EQ(argumentos_de_linea_windows(linea), del_sistema) << linea;
  }
}

// duvanta.exe itself, started as a hidden child with this process's environment.
struct Programa {
  // Must stay declared before appdata, whose initializer reads it. On the way out the destructor's
  // body deletes the folder first and APPDATA gets its old value back afterwards.
  std::filesystem::path datos = carpeta_temporal_windows() / L"duvanta-programa Ñandú 日本";
  EntornoTemporal appdata{L"APPDATA", datos.c_str()};
  Programa() {
    std::filesystem::remove_all(datos);
    std::filesystem::create_directories(datos);
  }
  ~Programa() { std::filesystem::remove_all(datos); }
  Resultado<SalidaProceso> ejecutar(std::vector<std::string> argumentos) {
    return ejecutor_real().ejecutar_oculto(utf8(junto_a_la_prueba("duvanta.exe")), argumentos);
  }
};

TEST(DuvantaExe, ModosDeConmutacionSinEleccionTerminanEnCeroYCallados) {
  Programa programa;
  for (const char* modo : {"--encender", "--apagar", "--ajustar"}) {
    auto r = programa.ejecutar({modo});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->codigo_salida, 0u) << modo;
    EXPECT_EQ(r->salida, "") << modo;
    EXPECT_EQ(r->errores, "") << modo;
    // A switch with anything beside it is refused and runs nothing.
    auto mezcla = programa.ejecutar({"otro", modo});
    ASSERT_TRUE(mezcla.has_value()) << mezcla.error();
    EXPECT_EQ(mezcla->codigo_salida, 2u) << modo;
  }
  // The folder started out empty, so a config.json here could only come from one of the six runs
  // above.
  EXPECT_FALSE(std::filesystem::exists(programa.datos / L"Duvanta" / L"config.json"));
}

TEST(DuvantaExe, AjustarAnotaLasTarjetasEnLaCarpetaNoAscii) {
  Programa programa;
  const auto carpeta = programa.datos / L"Duvanta";
  // The list of adjusted cards starts empty, so the two names found at the end were written by the
  // run.
  guardar_config(carpeta, Config{"Wi-Fi ñ", "Ethernet 2", {}, "firefox"});
  // PowerShell cannot run here; the mode still ends with 0 and records what it adjusted.
  auto r = programa.ejecutar({"--ajustar"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->codigo_salida, 0u);
  EXPECT_EQ(r->salida + r->errores, "");
  EXPECT_EQ(cargar_config(carpeta), (Config{"Wi-Fi ñ", "Ethernet 2", {"Ethernet 2", "Wi-Fi ñ"}, "firefox"}));
}

TEST(DuvantaExe, SinWebView2ElArranqueNormalTerminaEn101ConSuMensaje) {
  Programa programa;
  // Switches match only when written exactly: another letter case or an added value counts as a
  // normal start and ends like having no arguments.
  for (std::vector<std::string> argumentos : {std::vector<std::string>{}, {"--Encender"}, {"--encender=1"}}) {
    auto r = programa.ejecutar(argumentos);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->codigo_salida, 101u);
    EXPECT_EQ(r->salida, "");
    EXPECT_TRUE(r->errores.starts_with("error al iniciar Duvanta: ")) << r->errores;
    EXPECT_NE(r->errores.find("WebView2"), std::string::npos) << r->errores;
  }
}

// A second copy of the same user (another Windows session cannot take the hand-over) says
// why in a message box, since a windowed program's standard error reaches nobody, and
// changes nothing.
TEST(DuvantaExe, UnaSegundaCopiaLoDiceEnUnaVentanaYNoCambiaNada) {
  Programa programa;
  const auto carpeta = programa.datos / L"Duvanta";
  std::filesystem::create_directories(carpeta);
  // Share mode 0 keeps every other process from opening the file, which is how this test plays the
  // first copy.
  HANDLE cerrojo = CreateFileW((carpeta / L"duvanta.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(cerrojo, INVALID_HANDLE_VALUE);
  std::atomic<bool> visto = false, fin = false;
  // The box holds the child until somebody answers it and ejecutar waits for the child, so the
  // answer has to come from another thread, started beforehand.
  std::thread cerrador([&] {
    while (!fin) {
      // #32770 is the system's window class for dialogs, message boxes included.
      if (HWND caja = FindWindowW(L"#32770", L"Duvanta")) {
        visto = true;
        PostMessageW(caja, WM_COMMAND, IDOK, 0);
      }
      Sleep(50);
    }
  });
  auto r = programa.ejecutar({});
  fin = true;
  // Joined before the first ASSERT: leaving the test with the thread still joinable would end the
  // whole process.
  cerrador.join();
  CloseHandle(cerrojo);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->codigo_salida, 1u);
  EXPECT_EQ(r->errores, std::string(TEXTO_OTRA_COPIA) + "\r\n");
  EXPECT_TRUE(visto);
  EXPECT_FALSE(std::filesystem::exists(carpeta / L"config.json"));
}

// Sockets for the test's own client and server.
struct Zocalo {
  int s;
  explicit Zocalo(int v) : s(v) {}
  // ASSERT leaves a test with a return, so closing here covers those exits too.
  ~Zocalo() { cerrar_zocalo(s); }
};

// One send may take only part of the data, so it goes on from the first byte not yet sent. Zero or
// a negative result counts as failure.
bool enviar_todo(int s, const std::string& datos) {
  for (size_t hecho = 0; hecho < datos.size();) {
    long n = enviar_zocalo(s, datos.data() + hecho, datos.size() - hecho);
    if (n <= 0) return false;
    hecho += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the other side stops sending, an error occurs or maximo bytes (16 MiB by default)
// have arrived. The first two look alike to the caller, who gets what came so far.
std::string recibir_hasta_el_fin(int s, size_t maximo = 1 << 24) {
  std::string r;
  char buf[8192];
  while (r.size() < maximo) {
    long n = recibir_zocalo(s, buf, std::min(sizeof buf, maximo - r.size()));
    if (n <= 0) break;
    r.append(buf, static_cast<size_t>(n));
  }
  return r;
}

constexpr Ipv4 LOCAL = {127, 0, 0, 1};

TEST(ProxyWindows, TunelConnectPorLoopbackCuentaAmbosSentidos) {
  // A server that reads the whole upload and answers 5000 bytes per 1000 received.
  Zocalo escucha(zocalo_tcp());
  // Port 0 lets the system choose a free one, which is read back on the next line.
  ASSERT_TRUE(ligar_zocalo(escucha.s, LOCAL, 0) && escuchar_zocalo(escucha.s, 4));
  const uint16_t puerto_servidor = direccion_local(escucha.s)->second;
  std::string recibido_servidor;
  std::thread servidor([&] {
    bool vacia = false;
    Zocalo c(aceptar_zocalo(escucha.s, vacia));
    // Ends only when the client's end of sending has come through the proxy.
    recibido_servidor = recibir_hasta_el_fin(c.s);
    enviar_todo(c.s, std::string(recibido_servidor.size() * 5, 'd'));
    cerrar_envio(c.s);
    // Waits for the other side to finish before the socket closes, so that closing does not cut
    // the answer short.
    recibir_hasta_el_fin(c.s);
  });

  auto iniciado = iniciar_proxy(RutaProxy{LOCAL, {}});
  ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
  auto proxy = *iniciado;
  Zocalo cliente(zocalo_tcp());
  ASSERT_EQ(conectar_con_espera(cliente.s, LOCAL, proxy->puerto, std::chrono::seconds(5)), Conectado::si);
  // A SOCKS5 greeting offering one method, no authentication, followed by a CONNECT to 127.0.0.1.
  // The port goes high byte first: 50000 is 0xC350, sent as C3 and 50.
  std::string peticion = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1,
                          static_cast<char>(puerto_servidor >> 8), static_cast<char>(puerto_servidor & 0xff)};
  // Nothing arrives at first: the proxy's read must wait for it (a socket left non-blocking
  // would fail right away).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Greeting, request and upload go out together without waiting for the replies, so the proxy
  // must pass on whatever it read beyond the request.
  ASSERT_TRUE(enviar_todo(cliente.s, peticion + std::string(1000, 'u')));
  // Closes only the sending direction: the server answers once its input ends, and the answer
  // still has to come back over this socket.
  cerrar_envio(cliente.s);
  const std::string respuesta = recibir_hasta_el_fin(cliente.s);
  servidor.join();

  // Two bytes answer the greeting and ten the request; the tunnel's data starts at byte 12.
  ASSERT_GE(respuesta.size(), 12u);
  EXPECT_EQ(respuesta.substr(0, 2), std::string("\x05\x00", 2));
  // The length is given because the text contains zero bytes. The reply's last two bytes, the
  // port, are left unchecked.
  EXPECT_EQ(respuesta.substr(2, 8), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01", 8));
  EXPECT_EQ(respuesta.substr(12), std::string(5000, 'd'));
  EXPECT_EQ(recibido_servidor, std::string(1000, 'u'));
  // Only tunnelled bytes count: the client sent 1013 with the 13 of the handshake, and received
  // 5012 with the 12 of the replies.
  EXPECT_EQ(proxy->datos->enviados.load(), 1000u);
  EXPECT_EQ(proxy->datos->recibidos.load(), 5000u);
  EXPECT_EQ(proxy->conexiones->load(), 1u);
  proxy->detener();
}

// The answers to each kind of greeting and request: tests/proxy/comportamiento_test.cpp.

}  // namespace
}  // namespace duvanta
