#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace duvanta::prueba {

// One step of a scripted peer: read n bytes, read up to the end of an HTTP request, or wait
// and then send some bytes.
struct Paso {
  enum Tipo { leer, leer_peticion, enviar } tipo;
  std::string bytes = {};
  size_t n = 0;
  std::chrono::milliseconds antes{0};
};
inline Paso leer(size_t n) { return {Paso::leer, {}, n}; }
inline Paso leer_peticion() { return {Paso::leer_peticion}; }
inline Paso enviar(std::string b, std::chrono::milliseconds antes = {}) { return {Paso::enviar, std::move(b), 0, antes}; }

// A TCP server on 127.0.0.1 (a free port) that plays one script to its first client. After
// the script it closes the connection, or, with `cerrar` false, keeps it open (stalled) until
// the client leaves.
class ServidorGuion {
 public:
  explicit ServidorGuion(std::vector<Paso> guion, bool cerrar = true) {
    escucha_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    if (bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(escucha_, 4) != 0 ||
        getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo) != 0)
      throw std::runtime_error("servidor de prueba");
    puerto_ = ntohs(a.sin_port);
    hilo_ = std::thread([this, guion = std::move(guion), cerrar] { atender(guion, cerrar); });
  }
  ~ServidorGuion() {
    shutdown(escucha_, SHUT_RDWR);
    hilo_.join();
    close(escucha_);
  }
  uint16_t puerto() const { return puerto_; }
  // Everything the client sent, once the script has ended (read after the exchange).
  const std::string& recibido() const { return recibido_; }

 private:
  void atender(const std::vector<Paso>& guion, bool cerrar) {
    const int c = accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    char b[4096];
    for (const Paso& p : guion) {
      if (p.tipo == Paso::enviar) {
        std::this_thread::sleep_for(p.antes);
        if (send(c, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL) < 0) break;
        continue;
      }
      const size_t hasta = recibido_.size() + p.n;
      while (p.tipo == Paso::leer ? recibido_.size() < hasta : recibido_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, b, p.tipo == Paso::leer ? std::min(sizeof b, hasta - recibido_.size()) : 1, 0);
        if (n <= 0) break;
        recibido_.append(b, static_cast<size_t>(n));
      }
    }
    if (!cerrar)
      while (recv(c, b, sizeof b, 0) > 0) {
      }
    close(c);
  }

  int escucha_ = -1;
  uint16_t puerto_ = 0;
  std::string recibido_;
  std::thread hilo_;
};

}  // namespace duvanta::prueba
