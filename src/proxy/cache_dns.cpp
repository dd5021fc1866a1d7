/*
 * Keeps name lookup results, failed ones included, until the instant given with each. Searches and
 * stores fold the name's case before taking the mutex. bytes_ is the sum of coste over the stored
 * keys, so it changes with each insertion and removal. An expired entry is no longer returned, yet
 * stays until it is replaced or recortar drops it.
 */
#include "proxy/cache_dns.hpp"

#include <algorithm>
#include <vector>

namespace duvanta {
namespace {

std::string clave_de(std::string_view nombre) {
  std::string clave(nombre);
  for (char& c : clave)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return clave;
}

size_t coste(const std::string& clave) { return clave.size() + CacheDns::COSTE_ENTRADA; }

}  // namespace

std::optional<CacheDns::Entrada> CacheDns::buscar(std::string_view nombre, Instante ahora) {
  const std::string clave = clave_de(nombre);
  std::lock_guard g(m_);
  auto it = entradas_.find(clave);
  if (it == entradas_.end() || it->second.hasta <= ahora) return std::nullopt;
  return it->second;
}

void CacheDns::guardar(std::string_view nombre, std::optional<Ipv4> ip, Instante hasta, Instante ahora) {
  std::string clave = clave_de(nombre);
  const size_t nuevo = coste(clave);
  if (nuevo > limites_.bytes || limites_.entradas == 0) return;
  std::lock_guard g(m_);
  if (auto it = entradas_.find(clave); it != entradas_.end()) {
    // The key, and so its cost, is the same: bytes_ stays and nothing needs trimming.
    it->second = {ip, hasta};
    return;
  }
  if (entradas_.size() + 1 > limites_.entradas || bytes_ + nuevo > limites_.bytes)
  {
    // Trimming below the bounds spares the next stores another sort. With 4096 entries, recortar
    // gets 3584 and leaves at most 3583, so the new one makes 3584. A name costing more than seven
    // eighths of the bytes empties the cache.
    const size_t bytes = limites_.bytes - limites_.bytes / 8;
    recortar(limites_.entradas - limites_.entradas / 8, bytes > nuevo ? bytes - nuevo : 0, ahora);
  }
  entradas_.emplace(std::move(clave), Entrada{ip, hasta});
  bytes_ += nuevo;
}

// Leaves fewer than `entradas` entries and at most `bytes` bytes.
void CacheDns::recortar(size_t entradas, size_t bytes, Instante ahora) {
  for (auto it = entradas_.begin(); it != entradas_.end();) {
    if (it->second.hasta > ahora) {
      ++it;
      continue;
    }
    bytes_ -= coste(it->first);
    it = entradas_.erase(it);
  }
  if (entradas_.size() < entradas && bytes_ <= bytes) return;
  // Erasing from an unordered_map leaves the iterators to other entries valid.
  std::vector<decltype(entradas_)::iterator> orden;
  orden.reserve(entradas_.size());
  for (auto it = entradas_.begin(); it != entradas_.end(); ++it) orden.push_back(it);
  std::ranges::sort(orden, {}, [](const auto& it) { return it->second.hasta; });
  for (auto it : orden) {
    if (entradas_.size() < entradas && bytes_ <= bytes) break;
    bytes_ -= coste(it->first);
    entradas_.erase(it);
  }
}

size_t CacheDns::entradas() {
  std::lock_guard g(m_);
  return entradas_.size();
}

size_t CacheDns::bytes() {
  std::lock_guard g(m_);
  return bytes_;
}

}  // namespace duvanta
