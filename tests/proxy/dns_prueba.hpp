#pragma once
#include <map>
#include <mutex>
#include <optional>

#include "proxy/red_prueba.hpp"

namespace duvanta::prueba {

// Records for scripted replies. Names point back at the question (offset 12).
inline Bytes registro_a(Ipv4 ip, uint32_t ttl = 300) {
  return {0xc0, 0x0c, 0, 1, 0, 1, uint8_t(ttl >> 24), uint8_t(ttl >> 16), uint8_t(ttl >> 8), uint8_t(ttl),
          0, 4, ip[0], ip[1], ip[2], ip[3]};
}
inline Bytes registro_cname() {
  return {0xc0, 0x0c, 0, 5, 0, 1, 0, 0, 1, 0, 0, 6, 3, 'o', 't', 'r', 0xc0, 0x0c};
}

// A reply to `consulta` carrying `registros`.
inline Bytes respuesta_dns(const Bytes& consulta, const std::vector<Bytes>& registros, uint8_t rcode = 0,
                           uint16_t cambio_id = 0) {
  uint16_t id = static_cast<uint16_t>(((consulta[0] << 8) | consulta[1]) + cambio_id);
  Bytes r = {uint8_t(id >> 8), uint8_t(id), 0x81, uint8_t(0x80 | rcode), 0, 1, 0, uint8_t(registros.size()), 0, 0, 0, 0};
  r.insert(r.end(), consulta.begin() + 12, consulta.end());
  for (const auto& x : registros) r.insert(r.end(), x.begin(), x.end());
  return r;
}

// What one scripted name server does with a query.
struct Guion {
  std::function<Bytes(const Bytes&)> responder;  // empty reply: silence
  std::optional<Ipv4> desde;                      // answer from another address's port 53
};

// UDP name servers on port 53 of the given addresses, served by one thread. Records every
// query in arrival order.
class ServidoresDns {
 public:
  explicit ServidoresDns(std::map<Ipv4, Guion> guiones) : guiones_(std::move(guiones)) {
    for (auto& [ip, g] : guiones_) {
      socks_[ip] = abrir(ip);
      if (g.desde && !socks_.count(*g.desde)) socks_[*g.desde] = abrir(*g.desde);
    }
    pipe(aviso_);
    hilo_ = std::thread([this] { bucle(); });
  }
  ~ServidoresDns() {
    ::write(aviso_[1], "x", 1);
    hilo_.join();
    close(aviso_[0]);
    close(aviso_[1]);
    for (auto& [ip, fd] : socks_) close(fd);
  }

  struct Consulta {
    Ipv4 servidor;
    Bytes bytes;
  };
  std::vector<Consulta> consultas() {
    std::lock_guard g(m_);
    return consultas_;
  }
  std::vector<Ipv4> preguntados() {
    std::vector<Ipv4> r;
    for (auto& c : consultas()) r.push_back(c.servidor);
    return r;
  }

 private:
  static int abrir(Ipv4 ip) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = direccion(ip, 53);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    return s;
  }
  void bucle() {
    std::vector<pollfd> p;
    std::vector<Ipv4> ips;
    for (auto& [ip, fd] : socks_) {
      p.push_back({fd, POLLIN, 0});
      ips.push_back(ip);
    }
    p.push_back({aviso_[0], POLLIN, 0});
    while (poll(p.data(), p.size(), -1) > 0 && !p.back().revents) {
      for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (!p[i].revents) continue;
        uint8_t b[1500];
        sockaddr_in de{};
        socklen_t l = sizeof de;
        ssize_t n = recvfrom(p[i].fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&de), &l);
        if (n <= 0) continue;
        Bytes q(b, b + n);
        {
          std::lock_guard g(m_);
          consultas_.push_back({ips[i], q});
        }
        auto it = guiones_.find(ips[i]);
        if (it == guiones_.end() || !it->second.responder) continue;
        Bytes r = it->second.responder(q);
        if (r.empty()) continue;
        int desde = socks_[it->second.desde.value_or(ips[i])];
        sendto(desde, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&de), l);
      }
    }
  }

  std::map<Ipv4, Guion> guiones_;
  std::map<Ipv4, int> socks_;
  int aviso_[2] = {-1, -1};
  std::mutex m_;
  std::vector<Consulta> consultas_;
  std::thread hilo_;
};

}  // namespace duvanta::prueba
