#pragma once

namespace duvanta {

// The main window in logical pixels (96 per inch).
inline constexpr int ANCHO_VENTANA = 720, ALTO_VENTANA = 680;
inline constexpr int ANCHO_MINIMO_VENTANA = 520, ALTO_MINIMO_VENTANA = 560;

// Logical pixels at `dpi`, rounded to nearest.
constexpr int escalar_dpi(int pixeles, unsigned dpi) { return static_cast<int>((pixeles * dpi + 48) / 96); }

struct Rectangulo {
  int izquierda, arriba, derecha, abajo;
  bool operator==(const Rectangulo&) const = default;
};

// A window of `ancho` × `alto` centred on the work area; a window larger than the area keeps
// its top-left corner inside it, so the title bar stays reachable.
constexpr Rectangulo rectangulo_centrado(Rectangulo area, int ancho, int alto) {
  int x = area.izquierda + (area.derecha - area.izquierda - ancho) / 2;
  int y = area.arriba + (area.abajo - area.arriba - alto) / 2;
  if (x < area.izquierda) x = area.izquierda;
  if (y < area.arriba) y = area.arriba;
  return {x, y, x + ancho, y + alto};
}

}  // namespace duvanta
