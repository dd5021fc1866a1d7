#include "navegadores/perfil.hpp"

#include "lib/carpeta_privada.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "lib/texto.hpp"
#include "navegadores/catalogo.hpp"

namespace duvanta {
namespace {

struct Preferencia {
  std::string_view nombre;
  std::string_view valor;  // "" stands for the proxy's port
};

constexpr Preferencia PREFS_FIREFOX[] = {
    {"network.proxy.type", "1"},
    {"network.proxy.socks", "\"127.0.0.1\""},
    {"network.proxy.socks_port", ""},
    {"network.proxy.socks_version", "5"},
    {"network.proxy.socks_remote_dns", "true"},
    {"network.proxy.no_proxies_on", "\"\""},
    {"network.proxy.http", "\"\""},
    {"network.proxy.ssl", "\"\""},
    {"network.trr.mode", "5"},
    {"network.http.http3.enable", "false"},
    {"network.dns.disablePrefetch", "true"},
    {"media.peerconnection.ice.proxy_only", "true"},
    {"media.peerconnection.ice.default_address_only", "true"},
    {"browser.shell.checkDefaultBrowser", "false"},
    {"browser.startup.homepage_override.mstone", "\"ignore\""},
    // Without these two Firefox goes direct when the proxy refuses a connection, and some
    // of its own services ignore the proxy: traffic would leave through the main adapter.
    {"network.proxy.failover_direct", "false"},
    {"network.proxy.allow_bypass", "false"},
    // Firefox's own lookups (its connectivity checks among them) ask the system's resolver,
    // which answers by the main adapter: with these, none is made. Names still reach the
    // proxy, which resolves them.
    {"network.dns.disabled", "true"},
    {"network.connectivity-service.enabled", "false"},
    // A fresh profile opens no page of the maker's: no welcome tab, no first-run or privacy
    // notice page.
    {"startup.homepage_welcome_url", "\"\""},
    {"startup.homepage_welcome_url.additional", "\"\""},
    {"browser.aboutwelcome.enabled", "false"},
    {"trailhead.firstrun.didSeeAboutWelcome", "true"},
    {"datareporting.policy.firstRunURL", "\"\""},
    {"datareporting.policy.dataSubmissionPolicyBypassNotification", "true"},
    {"toolkit.telemetry.reportingpolicy.firstRun", "false"},
};

// Creates or replaces the whole file.
Resultado<void> escribir_archivo(const std::filesystem::path& ruta, std::string_view texto) {
  errno = 0;
  std::ofstream archivo(ruta, std::ios::binary | std::ios::trunc);
  if (archivo) archivo.write(texto.data(), static_cast<std::streamsize>(texto.size()));
  if (archivo) archivo.close();
  if (!archivo) return fallo(std::generic_category().message(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace

std::filesystem::path carpeta_perfil(const std::filesystem::path& carpeta_ajustes,
                                     std::string_view nombre) {
  const std::string hoja = "Perfil " + std::string(nombre);
  return carpeta_ajustes / std::filesystem::path(std::u8string(hoja.begin(), hoja.end()));
}

std::string texto_user_js(uint16_t puerto) {
  std::string texto;
  for (const auto& [nombre, valor] : PREFS_FIREFOX) {
    texto += "user_pref(\"" + std::string(nombre) + "\", ";
    texto += valor.empty() ? std::to_string(puerto) : std::string(valor);
    texto += ");\n";
  }
  return texto;
}

std::vector<std::string> argumentos_firefox(const std::filesystem::path& perfil) {
  return {"-no-remote", "-profile", texto_ruta(perfil)};
}

std::vector<std::string> argumentos_chromium(const std::filesystem::path& perfil, uint16_t puerto) {
  return {
      "--user-data-dir=" + texto_ruta(perfil),
      "--proxy-server=socks5://127.0.0.1:" + std::to_string(puerto),
      "--disable-quic",
      // WebRTC's mDNS hiding of local addresses joins 224.0.0.251 on every link (IGMP
      // reports leave through the main adapter); the proxied-UDP policy hides them anyway.
      "--disable-features=MediaRouter,WebRtcHideLocalIpsWithMdns",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--no-first-run",
      "--no-default-browser-check",
      // Secure-DNS upgrades would otherwise resolve names directly, around the proxy.
      "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
  };
}

Resultado<uint32_t> abrir_navegador(Sistema& sistema, uint16_t puerto, std::string_view elegido) {
  const auto navegador = navegador_elegido(sistema, elegido);
  if (!navegador) return fallo(std::string(TEXTO_SIN_NAVEGADORES));

  // The profile holds the browser's cookies, history and passwords: its owner's alone.
  const auto perfil = carpeta_perfil(sistema.carpeta_ajustes(), navegador->nombre);
  if (auto privada = carpeta_privada(perfil); !privada) return fallo(privada.error());
  std::error_code ec;

  std::vector<std::string> argumentos;
  if (navegador->es_firefox) {
    if (auto escrito = escribir_archivo(perfil / "user.js", texto_user_js(puerto)); !escrito)
      return fallo(escrito.error());
    argumentos = argumentos_firefox(perfil);
  } else {
    // Only before the first start: afterwards the browser owns the file.
    const auto preferencias = perfil / "Default" / "Preferences";
    if (!std::filesystem::exists(preferencias, ec)) {
      std::filesystem::create_directories(perfil / "Default", ec);
      (void)escribir_archivo(preferencias, PREFERENCIAS_INICIALES);
    }
    argumentos = argumentos_chromium(perfil, puerto);
  }

  auto pid = sistema.lanzar_navegador(navegador->ruta, argumentos);
  if (!pid) return fallo("No se pudo abrir " + navegador->nombre + ": " + pid.error());
  return *pid;
}

}  // namespace duvanta
