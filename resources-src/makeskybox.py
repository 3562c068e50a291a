#!/usr/bin/python3
"""Paints the six faces of every sky the Rendering tab offers,
Textures/skybox_N.cube/ for N from 0 to 7, as PNG pictures in the engine's
world, where +z is up: 0 nebulae (glowing gas and stars in the dark), 1 a sunny meadow,
2 a sunset, 3 an airfield under cloud, 4 a photo studio, 5 a beach, 6 a
field under clouds, 7 a wood-panelled courtroom. A face pixel's direction
follows the cube-map convention of OpenGL (row 0 of a picture is the first
row the GL receives).

Usage: resources-src/makeskybox.py [SIZE]   (default 256)"""

import os
import sys

import numpy as np
from PIL import Image

SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 256
TEXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Textures")

# Direction of a face pixel from sc, tc in [-1, 1].
FACES = {
    "posx": lambda s, t: (np.ones_like(s), -t, -s),
    "negx": lambda s, t: (-np.ones_like(s), -t, s),
    "posy": lambda s, t: (s, np.ones_like(s), t),
    "negy": lambda s, t: (s, -np.ones_like(s), -t),
    "posz": lambda s, t: (s, -t, np.ones_like(s)),
    "negz": lambda s, t: (-s, -t, -np.ones_like(s)),
}


def rgb(*values):
    return np.array(values) / 255.0


def mix(a, b, f):
    return a + (b - a) * f


def gradient_sky(e, zenith, horizon):
    return mix(horizon, zenith, np.sqrt(np.clip(e, 0, 1)))


def sun(d, direction, radius, glow):
    """How much of a sun (1 in its disc, a glow falling off around it)."""
    direction = np.array(direction) / np.linalg.norm(direction)
    cosine = d[..., 0] * direction[0] + d[..., 1] * direction[1] + d[..., 2] * direction[2]
    angle = np.arccos(np.clip(cosine, -1, 1))[..., None]
    return np.clip(np.maximum(angle <= radius, np.exp(-(angle - radius) / glow) * 0.6), 0, 1)


def ground_point(d, height=1.6):
    """Where a downward ray from eye height meets the ground (metres)."""
    down = np.maximum(-d[..., 2], 1e-3)
    return d[..., 0] * height / down, d[..., 1] * height / down, (height / down)[..., None]


def distance_haze(colour, haze, distance, scale):
    return mix(colour, haze, 1 - np.exp(-distance / scale))


def clouds(d, scale, cover):
    """Soft cloud cover from a few waves over the sky dome."""
    e = np.maximum(d[..., 2], 0.2)
    u, v = d[..., 0] / e, d[..., 1] / e
    w = (np.sin(u * scale) * np.cos(v * scale * 0.7) + np.sin(u * scale * 2.3 + 1.7) * 0.5 +
         np.cos(v * scale * 1.9 - u * scale * 0.6) * 0.5)
    # Thinned out towards the horizon, where the waves would crowd.
    return (np.clip((w - cover) / 0.8, 0, 1) * np.clip(d[..., 2] * 4, 0, 1))[..., None]


def gas(d, frequencies, phase):
    """Soft clouds over the whole sphere: waves in the direction's three
    coordinates, sharpened so that the gas gathers in wisps."""
    x, y, z = d[..., 0], d[..., 1], d[..., 2]
    w = 0.0
    for k, f in enumerate(frequencies):
        w = w + np.sin(f * x + 1.3 * k + phase) * np.cos(f * 0.8 * y - 0.7 * k) * np.sin(f * 1.1 * z + 0.4 * k + phase)
    return np.clip(w / len(frequencies) * 1.8, 0, 1) ** 2


def stars(d, count, seed):
    """Points of light: each pixel within a tiny angle of a star's direction."""
    rng = np.random.default_rng(seed)
    directions = rng.normal(size=(count, 3))
    directions /= np.linalg.norm(directions, axis=1)[:, None]
    brightness = rng.uniform(0.5, 1.0, count)
    flat = d.reshape(-1, 3)
    light = np.zeros(flat.shape[0])
    for start in range(0, count, 64):
        cosine = flat @ directions[start:start + 64].T
        near = np.clip((cosine - 0.99997) / 0.00003, 0, 1)
        light = np.maximum(light, (near * brightness[start:start + 64]).max(axis=1))
    return light.reshape(d.shape[:-1])[..., None]


def nebulae(d, e):
    space = np.broadcast_to(rgb(3, 3, 10), d.shape)
    magenta = gas(d, (3.1, 5.3, 8.9), 0.0)[..., None]
    teal = gas(d, (2.3, 4.7, 7.1), 2.1)[..., None]
    amber = gas(d, (4.1, 6.7), 4.3)[..., None]
    sky = space + magenta * rgb(150, 30, 120) + teal * rgb(20, 110, 130) + amber * rgb(120, 70, 20) * 0.6
    return mix(sky, rgb(255, 250, 240), stars(d, 1500, 7))


def sunny(d, e):
    sky = gradient_sky(e, rgb(40, 100, 215), rgb(170, 205, 240))
    sky = mix(sky, rgb(255, 250, 225), sun(d, (0.5, 0.6, 0.62), 0.05, 0.12))
    x, y, far = ground_point(d)
    grass = mix(rgb(70, 140, 45), rgb(95, 160, 55), (0.5 + 0.5 * np.sin(x * 0.8) * np.cos(y * 0.6))[..., None])
    return np.where(e >= 0, sky, distance_haze(grass, rgb(150, 185, 150), far, 60))


def sunset(d, e):
    sky = mix(rgb(250, 130, 50), rgb(40, 30, 90), np.clip(e * 2.5, 0, 1) ** 0.6)
    sky = mix(sky, rgb(255, 225, 150), sun(d, (0.0, 1.0, 0.04), 0.06, 0.25))
    x, y, far = ground_point(d)
    land = distance_haze(rgb(45, 25, 30), rgb(150, 70, 50), far, 80)
    return np.where(e >= 0, sky, land)


def airport(d, e):
    sky = gradient_sky(e, rgb(150, 155, 165), rgb(205, 208, 212))
    sky = mix(sky, rgb(225, 227, 230), clouds(d, 1.2, 0.2) * 0.7)
    x, y, far = ground_point(d)
    tarmac = np.broadcast_to(rgb(70, 72, 75), x.shape + (3,))
    runway = (np.abs(x - 6) < 0.25) & (np.mod(y, 12) < 6)
    edges = np.abs(np.abs(x - 6) - 9) < 0.15
    apron = np.where((np.abs(x - 6) > 12)[..., None], rgb(110, 125, 80), tarmac)
    paint = (runway | edges)[..., None]
    land = np.where(paint, rgb(235, 235, 225), apron)
    return np.where(e >= 0, sky, distance_haze(land, rgb(175, 178, 182), far, 120))


def studio(d, e):
    # A white cove: light from a soft box overhead, a floor that fades into
    # the walls without an edge.
    wall = mix(rgb(175, 175, 178), rgb(232, 232, 235), np.clip(e + 0.6, 0, 1))
    box = (np.abs(d[..., 0]) < 0.35) & (np.abs(d[..., 1]) < 0.35) & (e[..., 0] > 0.8)
    floor = mix(rgb(150, 150, 154), rgb(200, 200, 204), np.clip(1 + e, 0, 1) ** 2)
    return np.where(box[..., None], rgb(255, 255, 252), np.where(e >= -0.2, wall, floor))


def beach(d, e):
    sky = gradient_sky(e, rgb(60, 140, 225), rgb(200, 230, 245))
    sky = mix(sky, rgb(255, 255, 240), sun(d, (-0.6, 0.5, 0.45), 0.045, 0.1))
    x, y, far = ground_point(d)
    shore = 8 + np.sin(x * 0.3) * 1.2
    sea = mix(rgb(40, 170, 185), rgb(20, 90, 150), np.clip((y - shore) / 60, 0, 1)[..., None])
    foam = (np.abs(y - shore) < 0.5)[..., None]
    sand = mix(rgb(235, 215, 165), rgb(215, 190, 140), (0.5 + 0.5 * np.sin(x * 2 + y))[..., None] * 0.3)
    land = np.where((y > shore)[..., None], sea, sand)
    land = np.where(foam & (y > shore - 0.5)[..., None], rgb(245, 250, 250), land)
    return np.where(e >= 0, sky, distance_haze(land, rgb(190, 215, 230), far, 150))


def field(d, e):
    sky = gradient_sky(e, rgb(70, 130, 200), rgb(185, 210, 230))
    sky = mix(sky, rgb(250, 250, 250), clouds(d, 2.0, 0.5))
    x, y, far = ground_point(d)
    rows = (np.mod(x, 1.2) < 0.6)[..., None]
    crops = np.where(rows, rgb(190, 170, 60), rgb(160, 140, 45))
    return np.where(e >= 0, sky, distance_haze(crops, rgb(170, 180, 150), far, 70))


def courtroom(d, e):
    # A room of 12 x 16 x 5 m: the eye 1.6 m above the floor in its middle.
    half = np.array([6.0, 8.0])
    scale = np.min(np.stack([half[0] / np.maximum(np.abs(d[..., 0]), 1e-6),
                             half[1] / np.maximum(np.abs(d[..., 1]), 1e-6),
                             np.where(d[..., 2] > 0, 3.4, 1.6) / np.maximum(np.abs(d[..., 2]), 1e-6)]), axis=0)
    p = d * scale[..., None]
    height = p[..., 2] + 1.6
    along = np.where(np.abs(np.abs(p[..., 0]) - half[0]) < 1e-3, p[..., 1], p[..., 0])
    panel = mix(rgb(105, 60, 30), rgb(125, 75, 40), (np.mod(along, 1.5) > 0.08)[..., None])
    plaster = rgb(225, 215, 190)
    wall = np.where((height < 2.2)[..., None], panel, plaster)
    wall = np.where((np.abs(height - 2.2) < 0.06)[..., None], rgb(70, 40, 20), wall)
    boards = mix(rgb(80, 50, 30), rgb(95, 60, 35), (np.mod(p[..., 0], 0.4) > 0.2)[..., None])
    ceiling = mix(rgb(235, 230, 215), rgb(255, 250, 235), ((np.mod(p[..., 0], 3) < 0.5) & (np.mod(p[..., 1], 4) < 1.2))[..., None])
    return np.where((height < 1e-2)[..., None], boards, np.where((height > 4.99)[..., None], ceiling, wall))


SKIES = [nebulae, sunny, sunset, airport, studio, beach, field, courtroom]

centres = (np.arange(SIZE) + 0.5) / SIZE * 2 - 1
s, t = np.meshgrid(centres, centres)
for number, paint in enumerate(SKIES):
    out = os.path.join(TEXTURES, "skybox_%d.cube" % number)
    os.makedirs(out, exist_ok=True)
    for name, direction in FACES.items():
        x, y, z = direction(s, t)
        d = np.stack([x, y, z], axis=-1) / np.sqrt(x * x + y * y + z * z)[..., None]
        colour = np.clip(paint(d, d[..., 2:3]), 0, 1)
        Image.fromarray(np.round(colour * 255).astype(np.uint8), "RGB").save(os.path.join(out, name + ".png"),
                                                                             optimize=True)
