#!/usr/bin/env python3
"""Draws the program icon and the three tray images into ui/ (PNG, RGBA, standard library only).

Run from anywhere: python3 scripts/iconos.py
"""
import math
import os
import struct
import zlib

TEAL = (0x00, 0x81, 0x9B)
BLANCO = (0xFF, 0xFF, 0xFF)
GRIS = (0x8A, 0x96, 0xA0)
VERDE = (0x16, 0xA3, 0x4A)
AMBAR = (0xD9, 0x77, 0x06)
MUESTRAS = 4  # supersampling per axis


def png(ancho, alto, pixeles):
    def trozo(tipo, datos):
        return (struct.pack(">I", len(datos)) + tipo + datos +
                struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF))
    filas = b"".join(b"\x00" + bytes(pixeles[y * ancho * 4:(y + 1) * ancho * 4]) for y in range(alto))
    return (b"\x89PNG\r\n\x1a\n" +
            trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 6, 0, 0, 0)) +
            trozo(b"IDAT", zlib.compress(filas, 9)) + trozo(b"IEND", b""))


def cuadro_redondeado(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def arcos_wifi(x, y, cx, cy, radios, grueso, punto):
    dx, dy = x - cx, cy - y
    d = math.hypot(dx, dy)
    if d <= punto:
        return True
    # Arcs open upwards, 45 degrees to each side of vertical.
    if dy <= 0 or abs(dx) > dy:
        return False
    return any(abs(d - r) <= grueso / 2 for r in radios)


def pintar(tam, capas):
    """capas: functions (x, y) -> colour or None, painted bottom to top."""
    pixeles = []
    for py in range(tam):
        for px in range(tam):
            suma = [0.0, 0.0, 0.0, 0.0]
            for sy in range(MUESTRAS):
                for sx in range(MUESTRAS):
                    x = px + (sx + 0.5) / MUESTRAS
                    y = py + (sy + 0.5) / MUESTRAS
                    color = None
                    for capa in capas:
                        c = capa(x, y)
                        if c is not None:
                            color = c
                    if color is not None:
                        for i in range(3):
                            suma[i] += color[i]
                        suma[3] += 255
            n = MUESTRAS * MUESTRAS
            a = suma[3] / n
            if a == 0:
                pixeles += [0, 0, 0, 0]
            else:
                cubiertas = suma[3] / 255
                pixeles += [round(suma[i] / cubiertas) for i in range(3)] + [round(a)]
    return png(tam, tam, pixeles)


def segmento(x, y, x0, y0, x1, y1):
    """Distance from (x, y) to the segment (x0, y0)-(x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy))


def en_triangulo(x, y, cx, arriba, abajo, media):
    """Inside the upright triangle with apex (cx, arriba) and base from cx - media to cx + media at abajo."""
    if y < arriba or y > abajo:
        return False
    return abs(x - cx) <= media * (y - arriba) / (abajo - arriba)


# The badge in the lower right tells the state by its shape: a hollow ring (stopped), a filled
# disc with a tick (running), a triangle with "!" (running without a way out).
def insignia(estado):
    if estado == "detenido":
        return [
            lambda x, y: BLANCO if math.hypot(x - 24, y - 24) <= 8 else None,
            lambda x, y: GRIS if 2.6 <= math.hypot(x - 24, y - 24) <= 6 else None,
        ]
    if estado == "activo":
        return [
            lambda x, y: BLANCO if math.hypot(x - 24, y - 24) <= 8 else None,
            lambda x, y: VERDE if math.hypot(x - 24, y - 24) <= 6.5 else None,
            lambda x, y: BLANCO if min(segmento(x, y, 20.8, 24.2, 23.2, 26.8), segmento(x, y, 23.2, 26.8, 27.6, 21.4)) <= 1.1 else None,
        ]
    return [
        lambda x, y: BLANCO if en_triangulo(x, y, 23.5, 12.5, 31.5, 10) else None,
        lambda x, y: AMBAR if en_triangulo(x, y, 23.5, 15.5, 30, 7.4) else None,
        lambda x, y: BLANCO if (abs(x - 23.5) <= 1.1 and 19.5 <= y <= 25.2) or math.hypot(x - 23.5, y - 27.6) <= 1.2 else None,
    ]


def bandeja(estado):
    return pintar(32, [
        lambda x, y: TEAL if cuadro_redondeado(x, y, 1, 1, 31, 31, 6) else None,
        lambda x, y: BLANCO if arcos_wifi(x, y, 12, 18, (5.5, 10.5), 2.4, 2.2) else None,
    ] + insignia(estado))


def pantalla(x, y):
    # A small computer screen (outline) on a stand, lower right.
    fuera = 76 <= x <= 114 and 74 <= y <= 102
    dentro = 81 <= x <= 109 and 79 <= y <= 97
    pie = (93 <= x <= 97 and 102 <= y <= 109) or (85 <= x <= 105 and 108 <= y <= 112)
    return (fuera and not dentro) or pie


def puntos(x, y):
    # Dotted line from the Wi-Fi dot to the screen.
    for i in range(1, 5):
        t = i / 5
        px, py = 46 + (80 - 46) * t, 62 + (80 - 62) * t
        if math.hypot(x - px, y - py) <= 3:
            return True
    return False


def icono():
    return pintar(128, [
        lambda x, y: TEAL if cuadro_redondeado(x, y, 4, 4, 124, 124, 26) else None,
        lambda x, y: BLANCO if arcos_wifi(x, y, 46, 62, (17, 31), 8, 7) else None,
        lambda x, y: BLANCO if puntos(x, y) or pantalla(x, y) else None,
    ])


def main():
    ui = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui")
    for nombre, datos in (("bandeja-detenido.png", bandeja("detenido")),
                          ("bandeja-activo.png", bandeja("activo")),
                          ("bandeja-sin-salida.png", bandeja("sin-salida")),
                          ("icono.png", icono())):
        with open(os.path.join(ui, nombre), "wb") as f:
            f.write(datos)


if __name__ == "__main__":
    main()
