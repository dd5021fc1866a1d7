#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "proxy/ipv4.hpp"

namespace duvanta {

// Names found by one proxy, shared by its connections. Keyed by the name with its ASCII
// letters lower-cased (as name servers compare them), bounded in entries and in bytes. An
// entry without an address is a negative answer: the name is known not to resolve.
class CacheDns {
 public:
  using Instante = std::chrono::steady_clock::time_point;
  struct Limites {
    size_t entradas = 4096;
    size_t bytes = 512 * 1024;  // names plus a fixed cost per entry
  };
  struct Entrada {
    std::optional<Ipv4> ip;
    Instante hasta;
  };
  // What one entry costs against the byte bound, besides its name.
  static constexpr size_t COSTE_ENTRADA = 64;

  CacheDns() = default;
  explicit CacheDns(Limites limites) : limites_(limites) {}

  // A live entry for the name.
  std::optional<Entrada> buscar(std::string_view nombre, Instante ahora);
  // Stores or replaces the name's entry. When the bounds would be passed, expired entries go
  // first, then those that expire soonest, down to seven eighths of the bounds.
  void guardar(std::string_view nombre, std::optional<Ipv4> ip, Instante hasta, Instante ahora);

  size_t entradas();
  size_t bytes();

 private:
  void recortar(size_t entradas, size_t bytes, Instante ahora);

  std::mutex m_;
  Limites limites_;
  std::unordered_map<std::string, Entrada> entradas_;
  size_t bytes_ = 0;
};

}  // namespace duvanta
