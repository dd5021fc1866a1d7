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
// An A record of `dueno` (a name in wire form).
inline Bytes registro_a_de(Bytes dueno, Ipv4 ip, uint32_t ttl = 300, uint16_t clase = 1) {
  Bytes r = registro_a(ip, ttl);
  r[4] = uint8_t(clase >> 8);
  r[5] = uint8_t(clase);
  dueno.insert(dueno.end(), r.begin() + 2, r.end());
  return dueno;
}
// The SOA of a negative answer (RFC 2308), owned by the question's name.
inline Bytes registro_soa(uint32_t ttl, uint32_t minimo) {
  Bytes r = {0xc0, 0x0c, 0, 6, 0, 1, uint8_t(ttl >> 24), uint8_t(ttl >> 16), uint8_t(ttl >> 8), uint8_t(ttl), 0, 27,
             2, 'n', 's', 0xc0, 0x0c, 0xc0, 0x0c, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
  for (int i = 3; i >= 0; --i) r.push_back(uint8_t(minimo >> (8 * i)));
  return r;
}

// The question of a query: from offset 12 to the end of its QTYPE and QCLASS.
inline Bytes pregunta_de(const Bytes& consulta) {
  size_t fin = 12;
  while (fin < consulta.size() && consulta[fin] != 0) fin += consulta[fin] + 1u;
  return Bytes(consulta.begin() + 12, consulta.begin() + std::min(fin + 5, consulta.size()));
}

// A reply to `consulta` carrying `registros` as its answers (and `autoridad`).
inline Bytes respuesta_dns(const Bytes& consulta, const std::vector<Bytes>& registros, uint8_t rcode = 0,
                           uint16_t cambio_id = 0, const std::vector<Bytes>& autoridad = {}) {
  uint16_t id = static_cast<uint16_t>(((consulta[0] << 8) | consulta[1]) + cambio_id);
  Bytes r = {uint8_t(id >> 8), uint8_t(id), 0x81, uint8_t(0x80 | rcode), 0, 1,
             uint8_t(registros.size() >> 8), uint8_t(registros.size()), 0, uint8_t(autoridad.size()), 0, 0};
  Bytes q = pregunta_de(consulta);
  r.insert(r.end(), q.begin(), q.end());
  for (const auto& x : registros) r.insert(r.end(), x.begin(), x.end());
  for (const auto& x : autoridad) r.insert(r.end(), x.begin(), x.end());
  return r;
}

// What one scripted name server does with a query.
struct Guion {
  std::function<Bytes(const Bytes&)> responder;  // empty reply: silence
  std::optional<Ipv4> desde;                      // answer from another address's port 53
  std::function<std::vector<Bytes>(const Bytes&)> antes;  // datagrams sent before the reply
  std::function<Bytes(const Bytes&)> tcp;                 // the reply over TCP (none: no listener)
};

// Name servers on port 53 of the given addresses (UDP, and TCP where the script has a TCP
// reply), served by one thread. Records every query in arrival order; TCP ones unframed.
class ServidoresDns {
 public:
  struct Consulta {
    Ipv4 servidor;
    Bytes bytes;
    bool tcp = false;
    Ipv4 origen{};
  };

  explicit ServidoresDns(std::map<Ipv4, Guion> guiones) : guiones_(std::move(guiones)) {
    for (auto& [ip, g] : guiones_) {
      socks_[ip] = abrir(ip);
      if (g.desde && !socks_.count(*g.desde)) socks_[*g.desde] = abrir(*g.desde);
      if (g.tcp) escuchas_[ip] = abrir(ip, SOCK_STREAM);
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
    for (auto& [ip, fd] : escuchas_) close(fd);
  }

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
  static int abrir(Ipv4 ip, int tipo = SOCK_DGRAM) {
    int s = socket(AF_INET, tipo | SOCK_CLOEXEC, 0);
    int uno = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a = direccion(ip, 53);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    if (tipo == SOCK_STREAM && listen(s, 8) != 0) std::abort();
    return s;
  }
  static Ipv4 ip_de(const sockaddr_in& a) {
    Ipv4 ip;
    std::memcpy(ip.data(), &a.sin_addr, 4);
    return ip;
  }
  void anotar(Consulta c) {
    std::lock_guard g(m_);
    consultas_.push_back(std::move(c));
  }
  // One framed query on an accepted connection, one framed reply.
  void atender_tcp(int escucha, Ipv4 ip) {
    sockaddr_in de{};
    socklen_t l = sizeof de;
    Fd c(accept4(escucha, reinterpret_cast<sockaddr*>(&de), &l, SOCK_CLOEXEC));
    if (c.fd < 0) return;
    timeval t{5, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    Bytes largo = recibir(c.fd, 2);
    if (largo.size() != 2) return;
    Bytes q = recibir(c.fd, size_t(largo[0] << 8 | largo[1]));
    anotar({ip, q, true, ip_de(de)});
    Bytes r = guiones_[ip].tcp(q);
    enviar(c.fd, Bytes{uint8_t(r.size() >> 8), uint8_t(r.size())} + r);
  }
  void bucle() {
    std::vector<pollfd> p;
    std::vector<Ipv4> ips;
    std::vector<bool> es_tcp;
    for (auto& [ip, fd] : socks_) {
      p.push_back({fd, POLLIN, 0});
      ips.push_back(ip);
      es_tcp.push_back(false);
    }
    for (auto& [ip, fd] : escuchas_) {
      p.push_back({fd, POLLIN, 0});
      ips.push_back(ip);
      es_tcp.push_back(true);
    }
    p.push_back({aviso_[0], POLLIN, 0});
    while (poll(p.data(), p.size(), -1) > 0 && !p.back().revents) {
      for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (!p[i].revents) continue;
        if (es_tcp[i]) {
          atender_tcp(p[i].fd, ips[i]);
          continue;
        }
        uint8_t b[1500];
        sockaddr_in de{};
        socklen_t l = sizeof de;
        ssize_t n = recvfrom(p[i].fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&de), &l);
        if (n <= 0) continue;
        Bytes q(b, b + n);
        anotar({ips[i], q, false, ip_de(de)});
        auto it = guiones_.find(ips[i]);
        if (it == guiones_.end()) continue;
        int desde = socks_[it->second.desde.value_or(ips[i])];
        if (it->second.antes)
          for (const Bytes& x : it->second.antes(q)) sendto(desde, x.data(), x.size(), 0, reinterpret_cast<sockaddr*>(&de), l);
        if (!it->second.responder) continue;
        Bytes r = it->second.responder(q);
        if (r.empty()) continue;
        sendto(desde, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&de), l);
      }
    }
  }

  std::map<Ipv4, Guion> guiones_;
  std::map<Ipv4, int> socks_;
  std::map<Ipv4, int> escuchas_;
  int aviso_[2] = {-1, -1};
  std::mutex m_;
  std::vector<Consulta> consultas_;
  std::thread hilo_;
};

}  // namespace duvanta::prueba
