"""What a picture of the test avatar must show, from the GLB file itself.

Usage: avataroracle.py PICTURE.npy MODEL.glb VIEW TRANSFORM CHANNELS [ALT...]

PICTURE: the read-back (rows top first, RGBA). VIEW: eye, target, up, fov,
aspect, near, far, width, height (comma separated). TRANSFORM: the head
transform, 16 values column by column, or "mirror" for the menu mirror of a
viewer whose camera VIEW gives. CHANNELS: four target numbers, then the four
values of u_t. ALT: other TRANSFORM:CHANNELS pairs ("mirror", or
"unmirrored": the mirror's camera without the turn) whose predictions the
picture must not match.

The glTF is read here with struct and numpy (sparse accessors expanded),
every mesh but the hands placed through the nodes, projected with numpy's
camera and filled with PIL. Checks: the ink matches the head, hair and
glasses (IoU >= 0.95) and no alternative (IoU < 0.93, or the hair and the
glasses elsewhere, which their colours show); no pixel is the
hands' green; where the hair and the glasses lie over the head or the
background, the colour is theirs blended over it by their alpha.
"""
import json
import struct
import sys

import numpy as np
from PIL import Image, ImageDraw

ROOT = np.array([[-1, 0, 0, 0], [0, 1, 0, -0.648], [0, 0, -1, 0], [0, 0, 0, 1]], dtype=np.float64)
BACKGROUND = np.array([10, 10, 10])
DTYPES = {5120: np.int8, 5121: np.uint8, 5122: np.int16, 5123: np.uint16, 5125: np.uint32, 5126: np.float32}
SIZES = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


def read_glb(path):
    data = open(path, "rb").read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    assert magic == 0x46546C67 and length == len(data)
    offset, gltf, binary = 12, None, None
    while offset < length:
        size, kind = struct.unpack_from("<II", data, offset)
        chunk = data[offset + 8:offset + 8 + size]
        if kind == 0x4E4F534A:
            gltf = json.loads(chunk)
        elif kind == 0x004E4942:
            binary = chunk
        offset += 8 + size
    return gltf, binary


def view_bytes(gltf, binary, index):
    v = gltf["bufferViews"][index]
    return binary[v.get("byteOffset", 0):v.get("byteOffset", 0) + v["byteLength"]], v.get("byteStride", 0)


def accessor(gltf, binary, index):
    a = gltf["accessors"][index]
    n, k, dtype = a["count"], SIZES[a["type"]], DTYPES[a["componentType"]]
    if "bufferView" in a:
        raw, stride = view_bytes(gltf, binary, a["bufferView"])
        element = k * np.dtype(dtype).itemsize
        stride = stride or element
        start = a.get("byteOffset", 0)
        out = np.array([np.frombuffer(raw, dtype, k, start + i * stride) for i in range(n)]).reshape(n, k)
    else:
        out = np.zeros((n, k), dtype)
    if "sparse" in a:
        s = a["sparse"]
        iraw, _ = view_bytes(gltf, binary, s["indices"]["bufferView"])
        idx = np.frombuffer(iraw, DTYPES[s["indices"]["componentType"]], s["count"], s["indices"].get("byteOffset", 0))
        vraw, _ = view_bytes(gltf, binary, s["values"]["bufferView"])
        vals = np.frombuffer(vraw, dtype, s["count"] * k, s["values"].get("byteOffset", 0)).reshape(-1, k)
        out = out.copy()
        out[idx.astype(int)] = vals
    return out.astype(np.float64) if dtype == np.float32 else out


def local_matrix(node):
    if "matrix" in node:
        return np.array(node["matrix"], dtype=np.float64).reshape(4, 4).T
    t = np.eye(4)
    t[:3, 3] = node.get("translation", [0, 0, 0])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    r = np.eye(4)
    r[:3, :3] = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                 [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                 [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    s = np.diag(list(node.get("scale", [1, 1, 1])) + [1])
    return t @ r @ s


def meshes_in_world(gltf, binary, transform, targets, weights):
    """name -> (world positions, triangle indices) for every mesh of the scene."""
    out = {}

    def visit(index, parent):
        node = gltf["nodes"][index]
        world = parent @ local_matrix(node)
        if "mesh" in node:
            mesh = gltf["meshes"][node["mesh"]]
            prim = mesh["primitives"][0]
            p = accessor(gltf, binary, prim["attributes"]["POSITION"])
            if mesh["name"] == "Wolf3D_Head" and prim.get("targets"):
                for t, w in zip(targets, weights):
                    p = p + w * accessor(gltf, binary, prim["targets"][t]["POSITION"])
            tri = accessor(gltf, binary, prim["indices"]).reshape(-1, 3).astype(int)
            out[mesh["name"]] = ((world @ np.c_[p, np.ones(len(p))].T).T[:, :3], tri)
        for child in node.get("children", []):
            visit(child, world)

    for root in gltf["scenes"][gltf.get("scene", 0)]["nodes"]:
        visit(root, transform @ ROOT)
    return out


def look_at(eye, target, up):
    back = eye - target
    back /= np.linalg.norm(back)
    right = np.cross(up, back)
    right /= np.linalg.norm(right)
    true_up = np.cross(back, right)
    v = np.eye(4)
    v[0, :3], v[1, :3], v[2, :3] = right, true_up, back
    v[:3, 3] = -v[:3, :3] @ eye
    return v


def perspective(fov, aspect, near, far):
    t = np.tan(np.radians(fov) / 2)
    p = np.zeros((4, 4))
    p[0, 0], p[1, 1] = 1 / (t * aspect), 1 / t
    p[2, 2], p[2, 3], p[3, 2] = (near + far) / (near - far), 2 * far * near / (near - far), -1
    return p


def fill(points, tri, vp, width, height, scale=4):
    """Pixels at least half covered: filled at scale times the size."""
    clip = (vp @ np.c_[points, np.ones(len(points))].T).T
    ndc = clip[:, :2] / clip[:, 3:4]
    x = (ndc[:, 0] + 1) / 2 * width * scale
    y = (1 - ndc[:, 1]) / 2 * height * scale
    image = Image.new("L", (width * scale, height * scale), 0)
    draw = ImageDraw.Draw(image)
    for a, b, c in tri:
        draw.polygon([(x[a], y[a]), (x[b], y[b]), (x[c], y[c])], fill=255)
    covered = (np.array(image) > 0).reshape(height, scale, width, scale).mean(axis=(1, 3))
    return covered >= 0.5


def erode(mask, n):
    m = mask.copy()
    for _ in range(n):
        m = m & np.roll(m, 1, 0) & np.roll(m, -1, 0) & np.roll(m, 1, 1) & np.roll(m, -1, 1)
    return m


def dilate(mask, n):
    m = mask.copy()
    for _ in range(n):
        m = m | np.roll(m, 1, 0) | np.roll(m, -1, 0) | np.roll(m, 1, 1) | np.roll(m, -1, 1)
    return m


def iou(a, b):
    return (a & b).sum() / max((a | b).sum(), 1)


def main():
    picture = np.load(sys.argv[1]).astype(int)
    gltf, binary = read_glb(sys.argv[2])
    v = [float(x) for x in sys.argv[3].split(",")]
    eye, target, up = np.array(v[0:3]), np.array(v[3:6]), np.array(v[6:9])
    fov, aspect, near, far, width, height = v[9], v[10], v[11], v[12], int(v[13]), int(v[14])
    source = look_at(eye, target, up)

    def setup(kind):
        if kind == "mirror":
            # The mirror's own camera: one unit in front of the eye, looking
            # back at it; the head there, turned left for right in its view.
            forward = (target - eye) / np.linalg.norm(target - eye)
            own = look_at(eye + forward, eye, up)
            x = np.diag([-1.0, 1, 1, 1])
            return np.linalg.inv(own) @ x @ own @ np.linalg.inv(source), perspective(60, 1, near, far) @ own
        if kind == "unmirrored":
            forward = (target - eye) / np.linalg.norm(target - eye)
            own = look_at(eye + forward, eye, up)
            return np.linalg.inv(source), perspective(60, 1, near, far) @ own
        return np.array([float(x) for x in kind.split(",")]).reshape(4, 4).T, perspective(fov, aspect, near, far) @ source

    def predict(kind, channels):
        c = [float(x) for x in channels.split(",")]
        transform, vp = setup(kind)
        placed = meshes_in_world(gltf, binary, transform, [int(t) for t in c[0:4]], c[4:8])
        return {name: fill(p, tri, vp, width, height) for name, (p, tri) in placed.items()}

    problems = []
    masks = predict(sys.argv[4], sys.argv[5])
    head, hair, glasses, hands = masks["Wolf3D_Head"], masks["Wolf3D_Hair"], masks["Wolf3D_Glasses"], masks["Wolf3D_Hands"]
    drawn = head | hair | glasses
    ink = np.abs(picture[:, :, :3] - BACKGROUND).max(axis=2) > 12
    score = iou(ink, drawn)
    if score < 0.95:
        problems.append("the ink matches the model at IoU %.3f" % score)
    for alt in sys.argv[6:]:
        kind, channels = alt.split(":")
        other = predict(kind, channels)
        other_drawn = other["Wolf3D_Head"] | other["Wolf3D_Hair"] | other["Wolf3D_Glasses"]
        # Compared where neither picture has hair or glasses.
        free = ~(hair | glasses | other["Wolf3D_Hair"] | other["Wolf3D_Glasses"])
        if iou(drawn & free, other_drawn & free) <= 0.93:
            if iou(ink & free, other_drawn & free) >= 0.93:
                problems.append("the picture matches the alternative %s" % alt)
        elif iou(hair, other["Wolf3D_Hair"]) >= 0.5 and iou(glasses, other["Wolf3D_Glasses"]) >= 0.5:
            problems.append("the alternative %s cannot be told apart" % alt)
        # else the hair's and the glasses' colours below tell them apart.
    if hands.sum() < 50:
        problems.append("the hands would not show")
    green = (np.abs(picture[:, :, :3] - [0, 255, 0]).max(axis=2) < 60).sum()
    if green:
        problems.append("%d pixels of the hands' green" % green)

    images = {m["name"]: m["pbrMetallicRoughness"]["baseColorTexture"]["index"] for m in gltf["materials"]}

    def colour(name):
        image = gltf["images"][gltf["textures"][images[name]]["source"]]
        import io
        raw, _ = view_bytes(gltf, binary, image["bufferView"])
        return np.array(Image.open(io.BytesIO(raw)).convert("RGBA"))[0, 0].astype(float)

    skin, hair_c, glasses_c = colour("Skin")[:3], colour("Hair"), colour("Glasses")

    def blended(top, under):
        a = top[3] / 255.0
        return top[:3] * a + under * (1 - a)

    regions = [
        ("skin", erode(head, 2) & ~dilate(hair | glasses, 2), skin),
        ("hair over the head", erode(hair & head, 2) & ~dilate(glasses, 2), blended(hair_c, skin)),
        ("hair over the background", erode(hair & ~dilate(head, 2), 2), blended(hair_c, BACKGROUND)),
        ("glasses over the head", erode(glasses & head, 2) & ~dilate(hair, 2), blended(glasses_c, skin)),
    ]
    for name, region, want in regions:
        if region.sum() < 20:
            problems.append("%s: only %d pixels to look at" % (name, region.sum()))
            continue
        got = picture[region][:, :3]
        worst = np.abs(got - want).max()
        if worst > 3:
            problems.append("%s: colour %s, want %s" % (name, np.round(got.mean(axis=0), 1), np.round(want, 1)))
    print("; ".join(problems) or "IoU %.3f" % score)
    sys.exit(1 if problems else 0)


main()
