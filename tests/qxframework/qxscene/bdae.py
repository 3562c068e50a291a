"""Writes ".bdae" model files with python's struct, independently of the
engine: little-endian int32 and float32, strings as an int32 length and their
bytes.

  name table, material descriptions, material table, geometries, scene text

A description is (name, {channel: (r, g, b, a, value, texture, kind)},
shading model); the channels are written in the file's order. A mesh is a
dict with the nine int32 fields, "indices" (a list) and "vertices" (bytes);
geometries are (id, [(mesh, symbol), ...])."""

import struct

CHANNEL_FILE_ORDER = ["ambient", "diffuse", "emission", "refractionIndex", "reflective", "reflectivity",
                      "shininess", "specular", "transparency", "transparent"]
MESH_FIELDS = ["position", "alpha", "color", "normal", "uv", "uv2", "vertices_count", "indices_count", "stride"]


def string(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack("<i", len(data)) + data


def channel(values):
    r, g, b, a, value, texture, kind = values
    return struct.pack("<5f", r, g, b, a, value) + string(texture) + struct.pack("<i", kind)


def description(name, channels, shading_model=0):
    out = string(name)
    for key in CHANNEL_FILE_ORDER:
        out += channel(channels.get(key, (0, 0, 0, 0, 0, "", 0)))
    return out + struct.pack("<i", shading_model)


def mesh(record):
    out = struct.pack("<9i", *[record.get(field, -1 if field not in ("vertices_count", "indices_count", "stride")
                                          else 0) for field in MESH_FIELDS])
    indices = record.get("indices", [])
    if record.get("indices_count", 0) <= 65535:
        out += struct.pack("<%dH" % len(indices), *indices)
    else:
        out += struct.pack("<%di" % len(indices), *indices)
    return out + record.get("vertices", b"")


def bdae(names=(), descriptions=(), materials=(), geometries=(), scene=""):
    out = struct.pack("<i", len(names))
    for key, value in names:
        out += string(key) + string(value)
    out += struct.pack("<i", len(descriptions))
    for entry in descriptions:
        out += description(*entry)
    out += struct.pack("<i", len(materials))
    for material_id, name in materials:
        out += string(material_id) + string(name)
    out += struct.pack("<i", len(geometries))
    for geometry_id, meshes in geometries:
        out += string(geometry_id) + struct.pack("<i", len(meshes))
        for record, symbol in meshes:
            out += mesh(record) + string(symbol)
    return out + string(scene)


def positions_only(points, indices):
    """A mesh of float32 positions alone."""
    vertices = b"".join(struct.pack("<3f", *p) for p in points)
    return {"position": 0, "vertices_count": len(points), "indices_count": len(indices), "stride": 12,
            "indices": list(indices), "vertices": vertices}


def collada(nodes, scene_id="scene", url="#scene", extra_scenes=""):
    return ("<COLLADA><library_visual_scenes><visual_scene id='%s'>%s</visual_scene>%s"
            "</library_visual_scenes><scene><instance_visual_scene url='%s'/></scene></COLLADA>"
            % (scene_id, nodes, extra_scenes, url))
