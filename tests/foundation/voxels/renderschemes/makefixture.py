# Writes the render schemes fixture into a resource folder and a colour-map
# folder, and prints a JSON manifest of what the engine should make of it.
#   makefixture.py RESOURCES COLORMAPS
# RESOURCES/shaders/Fixture.xml    the scheme file of the test process
# RESOURCES/shaders/DVR/           tiny programs: one fragment file for every
#                                  option subset of every render below, named
#                                  fshader + "-" + defines in descending list
#                                  order, each with a marker uniform naming
#                                  its file
# RESOURCES/Textures/ColorMap_N.pvr  sixteen 1 x 4 colour maps (16 repeats 1)
# COLORMAPS/                       the user's PNG colour maps, of every kind
import hashlib
import itertools
import json
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

resources, colormaps = sys.argv[1], sys.argv[2]
dvr = os.path.join(resources, "shaders", "DVR")
os.makedirs(dvr, exist_ok=True)
os.makedirs(os.path.join(resources, "Textures"), exist_ok=True)
os.makedirs(colormaps, exist_ok=True)

GLOBALS = ["CUT_PLANE"]

LOG_UNIT4 = 'logScale="1" unit="1" min="-4 -4 -4 -4" max="0 0 0 0"'
ZERO_PARAMETERS = [
    ('float', 'Brightness', 'u_intensity', 'logScale="1" min="-4" max="4" default="0"'),
    ('vec3', 'Brightness', 'u_intensity_rgb', 'logScale="1" min="-4 -4 -4" max="4 4 4" default="0 0 0"'),
    ('float', 'Brightness  Ch. 4', 'u_intensity_alpha', 'logScale="1" min="-4" max="4" default="0"'),
    ('float', 'Contrast', 'u_contrast', 'min="0.1" max="4" default="1"'),
    ('vec4', 'Contrast', 'u_channelContrasts', 'min="0.1 0.1 0.1 0.1" max="4 4 4 4" default="1 1 1 1"'),
    ('vec2', 'Threshold', 'u_threshold', 'logScale="1" unit="1" min="-4 -4" max="0 0" default="-4 0"'),
    ('vec2', 'Window', 'u_select', 'logScale="1" unit="1" min="-4 -4" max="0 0" default="-4 0"'),
    ('vec4', 'RGBA Threshold Low', 'u_channelThresholdsLow', LOG_UNIT4 + ' default="-4 -4 -4 -4"'),
    ('vec4', 'RGBA Threshold High', 'u_channelThresholdsHigh', LOG_UNIT4 + ' default="0 0 0 0"'),
    ('vec4', 'RGBA Window Low', 'u_channelWindowsLow', LOG_UNIT4 + ' default="-4 -4 -4 -4"'),
    ('vec4', 'RGBA Window High', 'u_channelWindowsHigh', LOG_UNIT4 + ' default="0 0 0 0"'),
    ('float', 'Opacity', 'u_opacity', 'logScale="1" min="-4" max="4" default="0"'),
]

# Renders of the process's scheme file: name, fshader, options, parameters,
# rules (condition, active, inactive), and uniforms only some variants use
# (option -> uniforms).
RENDERS = [
    ("Zero", "zero", ["COLORRGB", "COLORMAP", "EMISSION"], ZERO_PARAMETERS,
     [("COLORMAP", [], ["COLORRGB"])], {"EMISSION": ["u_opacity"]}),
    ("One", "one", ["COLORMAP", "ZMAP"],
     [('float', 'Brightness', 'u_intensity', 'logScale="1" min="-4" max="4" default="0"'),
      ('vec2', 'Threshold', 'u_threshold', 'logScale="1" unit="1" min="-4 -4" max="0 0" default="-4 0"')],
     [("CUT_PLANE", [], ["CUT_PLANE"])], {}),
    ("Two", "two", ["EMISSION"],
     [('float', 'Brightness', 'u_intensity', 'logScale="1" min="-4" max="4" default="0"')], [], {}),
]

GLSL_TYPES = {"float": "float", "vec2": "vec2", "vec3": "vec3", "vec4": "vec4"}


def uses(glsl, name):
    return name if glsl == "float" else "dot(%s, %s(1.0))" % (name, glsl)


def fragment(marker, uniforms):
    """A program using every uniform (name, glsl type) and its marker."""
    lines = ["#version 450 compatibility", "in vec2 v_screen;", "out vec4 o_color;",
             "uniform float %s;" % marker]
    total = [marker]
    for name, glsl in uniforms:
        lines.append("uniform %s %s;" % (glsl, name))
        total.append(uses(glsl, name))
    lines.append("void main() { o_color = vec4(v_screen, 0.0, 1.0) * (%s); }" % " + ".join(total))
    return "\n".join(lines) + "\n"


def marker_of(fshader, suffix):
    return "u_file_" + (fshader + suffix).replace("-", "_")


def write_variants(fshader, options, base_uniforms, extra):
    """One file per subset of options (list order), the suffix in descending
    list order."""
    for n in range(len(options) + 1):
        for subset in itertools.combinations(range(len(options)), n):
            chosen = [options[i] for i in sorted(subset, reverse=True)]
            suffix = "".join("-" + o for o in chosen)
            uniforms = list(base_uniforms)
            for option in chosen:
                uniforms += [(u, "float") for u in extra.get(option, [])]
            with open(os.path.join(dvr, fshader + suffix + ".fs"), "w") as f:
                f.write(fragment(marker_of(fshader, suffix), uniforms))


with open(os.path.join(dvr, "tiny.vs"), "w") as f:
    f.write("#version 450 compatibility\nin vec2 a_pos;\nin vec2 a_uv;\nout vec2 v_screen;\n"
            "void main() { v_screen = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }\n")

xml = ["<Schemes>"]
for g in GLOBALS:
    xml.append('  <global_option name="%s" defines="%s"/>' % (g, g))
for name, fshader, options, parameters, rules, extra in RENDERS:
    xml.append('  <render name="%s" fshader="%s" vshader="tiny">' % (name, fshader))
    for kind, pname, uniform, rest in parameters:
        xml.append('    <parameter type="%s" name="%s" uniform="%s" %s/>' % (kind, pname, uniform, rest))
    for option in options:
        xml.append('    <option name="%s" defines="%s" text="%s text" icon="%s.pvr"/>'
                   % (option, option, option, option.lower()))
    for condition, active, inactive in rules:
        xml.append('    <option_rule condition="%s">' % condition)
        xml += ['      <active name="%s"/>' % a for a in active]
        xml += ['      <inactive name="%s"/>' % a for a in inactive]
        xml.append('    </option_rule>')
    xml.append('  </render>')
    extra_uniforms = {u for us in extra.values() for u in us}
    base = [(u, GLSL_TYPES[k]) for k, _, u, _ in parameters if u not in extra_uniforms]
    write_variants(fshader, options + GLOBALS, list(dict.fromkeys(base)), extra)
xml.append("</Schemes>")
with open(os.path.join(resources, "shaders", "Fixture.xml"), "w") as f:
    f.write("\n".join(xml) + "\n")

# Programs of renders that tests build on their own: "naming" (EMISSION,
# ZMAP), "abc" (A, B, C with one float each) and "apply".
write_variants("naming", ["EMISSION", "ZMAP"], [], {})
write_variants("abc", ["A", "B", "C"], [("u_a", "float"), ("u_shared", "float")], {})
write_variants("apply", [], [("u_unit", "float"), ("u_plain", "float"), ("u_log", "float"),
                             ("u_pair", "vec2"), ("u_triple", "vec3"), ("u_quad", "vec4")], {})

# Built-in colour maps: 1 x 4 RGBA; map 16 has map 1's pixels.
manifest = {"builtin": [], "maps": {}}


def pvr(path, pixels):
    height = pixels.shape[0]
    header = struct.pack("<13I", 0x03525650, 0, 0x61626772, 0x08080808, 0, 0, height, 1, 1, 1, 1, 1, 0)
    with open(path, "wb") as f:
        f.write(header + pixels.astype(np.uint8).tobytes())


for n in range(1, 17):
    k = 1 if n == 16 else n
    pixels = np.array([[[k * 10 + r, 255 - k * 7, r * 60, 200 + r]] for r in range(4)], dtype=np.uint8)
    pvr(os.path.join(resources, "Textures", "ColorMap_%d.pvr" % n), pixels)
    manifest["builtin"].append(hashlib.sha256(pixels.tobytes()).hexdigest())


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)


def raw_png(path, width, height, depth, colour, rows, palette=None):
    """A PNG written by hand (PIL writes no 16-bit colour)."""
    data = b"".join(b"\0" + row for row in rows)
    body = png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if palette:
        body += png_chunk(b"PLTE", palette)
    body += png_chunk(b"IDAT", zlib.compress(data)) + png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + body)


def expect(name, rgb, loaded=True):
    """What the engine should make of a map: its 8-bit pixels (rows top
    first) and id."""
    pixels = np.ascontiguousarray(rgb, dtype=np.uint8)
    manifest["maps"][name] = {"id": hashlib.sha256(pixels.tobytes()).hexdigest(),
                              "pixels": pixels.tobytes().hex(), "height": pixels.shape[0],
                              "channels": pixels.shape[2], "loaded": loaded}


strip = np.array([[[10 * r, 200 - 20 * r, 7 * r + 1]] for r in range(6)], dtype=np.uint8)
Image.fromarray(strip, "RGB").save(os.path.join(colormaps, "MAP.PNG"))
expect("MAP.PNG", strip)
Image.fromarray(strip, "RGB").save(os.path.join(colormaps, "twin.png"))
expect("twin.png", strip)
other = np.array([[[1, 2, 3]], [[4, 5, 6]]], dtype=np.uint8)
Image.fromarray(other, "RGB").save(os.path.join(colormaps, "map.png.txt"), format="PNG")
expect("map.png.txt", other, loaded=False)
tall = np.random.default_rng(3).integers(0, 256, (300, 1, 4), dtype=np.uint8)
Image.fromarray(tall, "RGBA").save(os.path.join(colormaps, "tall.png"))
expect("tall.png", tall)
cut = np.array(tall)
cut[0, 0, 0] ^= 1
Image.fromarray(cut, "RGBA").save(os.path.join(colormaps, "cut.png"))
with open(os.path.join(colormaps, "cut.png"), "rb") as f:
    cutbytes = f.read()
with open(os.path.join(colormaps, "cut.png"), "wb") as f:
    f.write(cutbytes[:len(cutbytes) // 2])
expect("cut.png", cut, loaded=False)
grey = np.array([[0], [128], [255]], dtype=np.uint8)
Image.fromarray(grey, "L").save(os.path.join(colormaps, "grey.png"))
expect("grey.png", np.repeat(grey[:, :, None], 3, axis=2))
greya = np.array([[[10, 100]], [[20, 200]]], dtype=np.uint8)
Image.fromarray(greya, "LA").save(os.path.join(colormaps, "greya.png"))
expect("greya.png", np.stack([greya[:, :, 0]] * 3 + [greya[:, :, 1]], axis=2))
palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])
raw_png(os.path.join(colormaps, "palette.png"), 1, 3, 8, 3, [bytes([2]), bytes([0]), bytes([1])], palette)
expect("palette.png", np.array([[[0, 0, 255]], [[255, 0, 0]], [[0, 255, 0]]]))
deep = np.array([[[0x1234, 0xfedc, 0x00ff]], [[0xff00, 0x0001, 0x8080]]], dtype=">u2")
raw_png(os.path.join(colormaps, "deep.png"), 1, 2, 16, 2, [row.tobytes() for row in deep])
expect("deep.png", (deep.astype(np.uint32) >> 8).astype(np.uint8))
bits = [bytes([0b10000000]), bytes([0b00000000]), bytes([0b10000000])]
raw_png(os.path.join(colormaps, "bits.png"), 1, 3, 1, 0, bits)
expect("bits.png", np.array([[[255] * 3], [[0] * 3], [[255] * 3]]))
print(json.dumps(manifest))
