// Established tunnels relayed by two blocking threads each: one per direction, the first
// being the connection's own.
#include "proxy/hilos.hpp"
#include "proxy/salida.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {

void cortar_tuneles(const std::shared_ptr<std::atomic<uint64_t>>&) {}

bool relevar_tunel(int cliente, int remoto, std::vector<uint8_t> adelantados,
                   std::shared_ptr<std::atomic<uint64_t>> datos) {
  auto trabajo = [cliente, remoto, datos, adelantados = std::move(adelantados)] {
    // The handshake's receive time-out must not end an idle tunnel.
    if (espera_recepcion(cliente, std::chrono::milliseconds(0))) {
      pthread_t subida;
      bool lanzado = lanzar_hilo(
          [cliente, remoto, datos, &adelantados] {
            bool enviados = true;
            for (size_t hecho = 0; enviados && hecho < adelantados.size();) {
              long w = enviar_zocalo(remoto, adelantados.data() + hecho, adelantados.size() - hecho);
              enviados = w > 0;
              if (enviados) {
                datos->fetch_add(static_cast<uint64_t>(w));
                hecho += static_cast<size_t>(w);
              }
            }
            if (enviados) relevar(cliente, remoto, *datos);
            cerrar_envio(remoto);
          },
          &subida);
      if (lanzado) {
        relevar(remoto, cliente, *datos);
        cerrar_envio(cliente);
        pthread_join(subida, nullptr);
      }
    }
    cerrar_zocalo(cliente);
    cerrar_zocalo(remoto);
  };
  // On the handshake's own thread, which ends with the tunnel.
  trabajo();
  return true;
}

}  // namespace duvanta
