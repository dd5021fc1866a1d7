/*
 * Downloads a file over HTTPS with libcurl into a file that already exists. descargar_https walks
 * the redirects itself, so each address is checked before it is requested, and una_peticion makes
 * one request per address. During a request libcurl calls escribir and progreso, which share a
 * Transferencia. One deadline covers the whole chain.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "actualizacion/paquete_actualizacion.hpp"
#include "actualizacion/sistema_actualizacion.hpp"
#include "lib/posix.hpp"
#include "lib/version.hpp"

namespace duvanta {
namespace {

using Tiempo = std::chrono::steady_clock;

// Redirects, not requests: the loop counts from 0 to 5, so up to six requests are made.
constexpr int SALTOS_MAXIMOS = 5;

// State of one request, reached by both callbacks through a void pointer. It borrows the handle,
// the descriptor and the callback, which must outlive curl_easy_perform.
struct Transferencia {
  CURL* curl;
  int fd;
  const std::function<void(int)>* avance;
  uint64_t tope;
  uint64_t escritos = 0;
  bool fallo_escritura = false;
};

// Gives 0 while no response has arrived, which the callers' division by 100 does not take for a
// 2xx.
long codigo_respuesta(CURL* curl) {
  long codigo = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &codigo);
  return codigo;
}

// libcurl passes 1 as the element size, so n is the byte count. Returning anything other than n
// makes it abort the transfer.
size_t escribir(char* datos, size_t, size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  // The body of a redirect is not the file.
  if (codigo_respuesta(t->curl) / 100 != 2) return n;
  // An answer longer than its cap (one that gave no length, or a wrong one) ends here.
  t->escritos += n;
  if (t->escritos > t->tope) {
    t->fallo_escritura = true;
    return 0;
  }
  size_t hecho = 0;
  while (hecho < n) {
    ssize_t r = ::write(t->fd, datos + hecho, n - hecho);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      t->fallo_escritura = true;
      return 0;  // ends the transfer
    }
    hecho += static_cast<size_t>(r);
  }
  return n;
}

int progreso(void* usuario, curl_off_t total, curl_off_t recibido, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transferencia*>(usuario);
  // total is 0 while the length is unknown, so the test also avoids a division by zero. 512 bytes
  // of 2048 report 25.
  if (t->avance && *t->avance && total > 0 && codigo_respuesta(t->curl) / 100 == 2)
    (*t->avance)(static_cast<int>(recibido * 100 / total));
  return 0;
}

// One request, no redirect followed. Answers the redirect's target, if any.
FinDescarga una_peticion(const std::string& url, const PeticionDescarga& p, Tiempo::time_point fin,
                         std::string& siguiente) {
  const auto quedan = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Tiempo::now());
  // Must stop at zero: libcurl reads a timeout of 0 as no limit at all. Less than a millisecond
  // left also rounds down to 0.
  if (quedan.count() <= 0) return FinDescarga::fallida;
  // There is no O_CREAT, so the destination must have been created beforehand. O_TRUNC makes each
  // request start from an empty file.
  Descriptor fd{::open(p.destino.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)};
  if (!fd.valido()) return FinDescarga::fallida;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return FinDescarga::fallida;
  Transferencia t{curl.get(), fd.fd(), &p.avance, p.tope};
  CURL* c = curl.get();
  const std::string agente = "Duvanta/" + std::string(VERSION);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The target has to go back to descargar_https, where its prefix is checked first.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // This is the lowest version accepted; newer ones can still be negotiated.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(quedan.count()));
  // Keeps libcurl from using signals for timeouts, which would be a problem in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agente.c_str());
  // An answer that announces more than the cap is refused before its body.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(p.tope));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, escribir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progreso);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (curl_easy_perform(c) != CURLE_OK || t.fallo_escritura) return FinDescarga::fallida;
  const long codigo = codigo_respuesta(c);
  if (codigo / 100 == 3) {
    char* destino = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &destino);
    // A 3xx answer without a location, such as a 304, has nowhere to go.
    if (!destino) return FinDescarga::fallida;
    // Copied because the string belongs to the handle, which is freed on return.
    siguiente = destino;
    return FinDescarga::hecha;
  }
  if (codigo / 100 != 2) return FinDescarga::fallida;
  if (::fsync(fd.fd()) != 0) return FinDescarga::fallida;
  return FinDescarga::hecha;
}

}  // namespace

Descargar descarga_del_sistema() { return descargar_https; }

FinDescarga descargar_https(const PeticionDescarga& p) {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Fixed once, so redirects use up the same time and do not renew it.
  const auto fin = Tiempo::now() + p.limite;
  std::string url = p.url;
  for (int salto = 0; salto <= SALTOS_MAXIMOS; ++salto) {
    // Applies to the first address and to every redirect target alike.
    if (!url.starts_with(p.prefijo)) return FinDescarga::fuera_del_sitio;
    if (host_reservado(url)) return FinDescarga::fallida;
    std::string siguiente;
    const FinDescarga r = una_peticion(url, p, fin, siguiente);
    // An empty siguiente after hecha means that a 2xx body was stored; a filled one means another
    // round.
    if (r != FinDescarga::hecha || siguiente.empty()) return r;
    url = std::move(siguiente);
  }
  return FinDescarga::fallida;
}

}  // namespace duvanta
