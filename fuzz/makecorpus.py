#!/usr/bin/python3
"""Makes the seed corpora of the fuzz targets in fuzz/corpus/ from the
fixtures the tests write (their python scripts, run into a scratch folder),
plus small records, archives and configuration files made here.

Usage: fuzz/makecorpus.py [ORVANE]   (ORVANE: a built orvane command, for the
block file seeds; default build/bin/orvane)

Pieces of a multi-file input are joined by "\\nORVFUZZ-FILE\\n" lines.
Inputs that once made a target fail are kept beside the seeds as
"regress-<what>" and are left alone here."""

import hashlib
import importlib.util
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import lz4.block
import numpy as np
import tifffile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READERS = os.path.join(TOP, "tests", "foundation", "voxels", "readers")
CORPUS = os.path.join(TOP, "fuzz", "corpus")
SPLIT = b"\nORVFUZZ-FILE\n"


def fixtures(scratch, folder, script, *args):
    out = os.path.join(scratch, folder)
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(READERS, folder, script), out, *args], check=True,
                   stdout=subprocess.DEVNULL, cwd=out)
    return out


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def copy(target, source, names, prefix=""):
    for name in names:
        put(target, prefix + os.path.basename(name).replace("/", "_"), read(source, name))


def serialisation():
    f = struct.pack
    def string(s):
        return f("<i", len(s)) + s
    color_point = f("<3f2i", 1.5, -2.0, 3.25, 0x00FF00, 7)
    put("serialisation", "colorpoints", bytes([0]) + f("<i", 2) + color_point + color_point)
    anchor = f("<5f", 1, 2, 3, 4, 5)
    put("serialisation", "anchors", bytes([1]) + f("<i", 3) + anchor * 3)
    put("serialisation", "leaderlabel", bytes([5]) + f("<i3f", 2, 1, 2, 3) + string(b"label text") + f("<4f", 1, 4, 5, 6))
    put("serialisation", "drawingnodes", bytes([7]) + f("<i", 1) + f("<10fH2i", *range(10), 3, 1, 2))
    onion = f("<3i", 255, 0, 128) + f("<i", 2) + f("<i3f", 0, 1, 1, 1) + f("<i3f", 5, 2, 2, 2)
    put("serialisation", "onionseries", bytes([8]) + f("<i", 1) + onion)
    put("serialisation", "maskstroke", bytes([9]) + f("<4fI16f", 1, 2, 3, 0.5, 3, *np.eye(4).flatten()))
    # A 3 x 2 x 2 raster of 16-bit samples (type 2), rows padded to 4 voxels.
    voxels = np.arange(16, dtype="<u2").tobytes()
    put("serialisation", "raster", bytes([12]) + f("<4i", 2, 3, 2, 2) + voxels)
    put("serialisation", "string", bytes([13]) + string(b"a string of the engine"))
    put("serialisation", "measurements", bytes([14]) + f("<i", 2) + f("<i", 1) + anchor + f("<i", 0))
    put("serialisation", "map", bytes([15]) + f("<i", 2) + string(b"a") + f("<i2f", 2, 1, 2) + string(b"b") + f("<i", 0))


def libraryjson():
    def doc(name, value, **options):
        put("libraryjson", name, json.dumps(value, **options).encode())
    entry = {"creationDate": "2024-05-01T10:00:00Z", "dataType": "16-Bit", "displayPath": "Teaching\\Neurons",
             "grade": 3, "local": True, "mandatory": False, "name": "cells", "notes": "n", "path": "/p/cells.orv",
             "signed": 2, "thumbnail": "", "type": "dense", "voxelSize": "0.5"}
    doc("current.json", {"Folders": ["Teaching", "Teaching\\Neurons"], "Hashes": {"abc": "cells"},
                         "Projects": {"cells": entry}, "SyncedFolders": ["S"], "Version": "1.2"},
        indent=3, sort_keys=True)
    doc("legacy11.json", {"Version": "1.1", "Folders": ["Library", "Library\\A"],
                          "Projects": {"x": dict(entry, name="x", displayPath="Library\\A", citation="c")}})
    doc("wrongtypes.json", {"Folders": {}, "Hashes": [1], "SyncedFolders": [1, "a"],
                            "Projects": {"a": {"name": "a", "grade": "g"}, "b": 5, "c": {"local": "x"}}})
    doc("emptyprojects.json", {"Projects": None, "Folders": []})
    put("libraryjson", "comments.json", b'// a comment\n{ /* more */ "Projects": {"a": {"name": "a"}}}\n')
    put("libraryjson", "deep.json", b"[" * 2000 + b"]" * 2000)
    doc("folderindex.json", [{"index": 0, "path": "narration/sub"}, {"index": 1, "path": "narration/sub/a.ovn"},
                             {"index": 0, "path": "supplemental/show"}, {"index": 2, "path": "supplemental/show/a.png"}],
        indent=3)
    doc("folderindexbad.json", [{"index": "0", "path": "supplemental/x"}, {"index": 1e30, "path": "narration/x"},
                                {"index": 1, "path": "../../x"}, {"index": 2, "path": "supplemental\\..\\x"},
                                {"index": 3, "path": 7}, "text", None, {"index": 4, "path": "narration"}])
    put("libraryjson", "folderindexnull.json", b"null\n")
    question = {"Title": "q", "Question": "Which?", "QuestionType": 2, "PossibleAnswers": ["a", "b"],
                "CorrectAnswers": ["b"]}
    doc("questions.json", {"Questions": [question, dict(question, Question="again"), {"Title": "bare"}],
                           "Version": "1.0"}, indent=3, sort_keys=True)
    doc("questionsbad.json", {"Version": "1.0", "Questions": [
        {"Title": {"x": 1}, "QuestionType": "three", "PossibleAnswers": [1, {}, None], "CorrectAnswers": "a"}, 7,
        None, dict(question, QuestionType=2 ** 40)]})
    prompt = {"version": 1, "prompt": "Read this"}
    doc("exercises.json", {
        "Version": "1.0",
        "Menu": {"m": {"version": 1, "prompt": "Click", "events": [
            {"action": "open", "argument": "", "checked": "", "pressed": "1", "prompt": "p"}]}},
        "Multiple Choice": {"mc": {"version": 2, "prompt": "Which?", "type": 1, "options": ["a", "b"],
                                   "answer": "b"}},
        "Controller": {"c": {"version": 1, "prompt": "Press", "buttons": [33, 2]}},
        "Prompt": {"p": prompt, "": prompt, "a b": prompt},
        "Surface Selection": {"s": {"version": 2, "prompt": "Pick", "project": "P", "mesh": "A.obj"}},
        "Tool Selection": {"t": {"version": 1, "prompt": "Take", "tool1": "CutPlaneTool", "tool2": ""}},
        "Label Dragging": {"l": {"version": 2, "prompt": "Drag", "project": "P", "labels": [
            {"label": "A", "pos": {"x": 1, "y": 2, "z": 3}, "size": 0.5}, {"label": "B", "pos": None}]}},
        "Voice": {"v": prompt},
        "Survey": {"y": {"version": 1, "prompt": "How?", "options": ["good", "bad"]}}}, indent=3, sort_keys=True)
    doc("exercisesbad.json", {"Version": "1.0", "Prompt": 5, "Quiz": {"q": prompt}, "Survey": {"n": 5, "e": {}},
                              "Voice": [], "Label Dragging": {"l": {"version": 4, "labels": [5, {"pos": "x"}],
                                                                   "worldState": "AAAA"}}})
    doc("exercises11.json", {"Version": "1.1", "Prompt": {"p": prompt}})
    doc("presentations10.json", {"Version": "1.0", "Presentations": [{"FileName": "a.ovp", "Thumbnail": ""}]})
    doc("presentations20.json", {"Folders": ["A", "A/B", "A\\C"], "Version": "2.0",
                                 "Presentations": [{"FileName": "a.ovp", "ParentPath": "A/B", "Thumbnail": "AAAA"},
                                                   {"FileName": "b.ovp", "ParentPath": ""}]}, indent=3)
    doc("presentationsbad.json", {"Version": 2, "Folders": ["../x", 7, "/etc"],
                                  "Presentations": [{"FileName": 3}, "x", {"FileName": "../x.ovp"},
                                                    {"FileName": "c.ovp", "ParentPath": ["A"]}]})
    doc("presentationsnoversion.json", {"Presentations": None})


def recordfiles():
    def text(b):
        b = b.encode() if isinstance(b, str) else b
        return struct.pack("<i", len(b)) + b
    put("recordfiles", "python.bin", struct.pack("<i", 2) + text("a") + text("pythonScripts/a") + text("b") + text("p"))
    put("recordfiles", "teleprompter.bin", struct.pack("<i", 1) + text("talk") + text("scripts/talk.txt") + text(""))
    look = (struct.pack("<I", 2) + text("look") + text("Surface") + struct.pack("<ii", 7, 1)
            + text("default::renders::Surface::u_gamma") + text("1.5") + struct.pack("<ii", 1, 1))
    old = struct.pack("<I", 1) + text("old") + text("") + struct.pack("<ii", 0, 0)
    put("recordfiles", "shader.bin", struct.pack("<i", 2) + look + old)
    put("recordfiles", "scripttext.bin", text("Hello there"))
    put("recordfiles", "cut.bin", struct.pack("<i", 2) + text("a") + text("p") + text("b")[:3])
    put("recordfiles", "hugecount.bin", struct.pack("<i", 2**31 - 1) + text("a"))
    put("recordfiles", "negative.bin", struct.pack("<i", -1))


def legacypicture():
    from PIL import Image
    def picture(name, image, kind):
        data = io.BytesIO()
        image.save(data, kind)
        put("legacypicture", name, data.getvalue())
        return data.getvalue()
    quad = picture("quad.png", Image.new("RGB", (17, 9), (200, 10, 10)), "PNG")
    picture("grey.png", Image.new("L", (8, 8), 7), "PNG")
    picture("alpha.png", Image.new("RGBA", (5, 4), (1, 2, 3, 4)), "PNG")
    picture("photo.jpg", Image.new("RGB", (12, 12), (9, 90, 200)), "JPEG")
    stripes = Image.new("RGB", (13, 9))
    stripes.putdata([((x * 40) % 256, (y * 60) % 256, (x * y * 7) % 256) for y in range(9) for x in range(13)])
    data = io.BytesIO()
    stripes.save(data, "JPEG", progressive=True)
    put("legacypicture", "progressive.jpg", data.getvalue())
    picture("grey.jpg", stripes.convert("L"), "JPEG")
    picture("cmyk.jpg", stripes.convert("CMYK"), "JPEG")
    picture("tiny.png", Image.new("RGB", (3, 3)), "PNG")
    put("legacypicture", "cut.png", quad[:len(quad) // 2])


def rendersettings():
    def doc(name, value):
        put("rendersettings", name, json.dumps(value, indent="\t").encode())
    sliders = {"u_intensity": "0.5", "u_intensity_rgb": "0 -1 1e-07", "u_threshold": "-4 0",
               "u_channelWindowsLow": "-4 -3.5 -2 -1", "u_select": "-2 not-a-number"}
    doc("document.json", {"ActiveRenderer": "Surface", "Palette": "transfer",
                          "Renders": {"MultipurposeShader": {"EnabledOptions": ["MAXPROJECTION", "ROI"],
                                                             "Sliders": sliders},
                                      "Surface": {"EnabledOptions": [], "Sliders": {"u_contrast": "1.5"}}}})
    doc("legacy.json", {"Palette": 3, "Renders": {"MultipurposeShader": {"EnabledOptions": "EMISSION",
                                                                          "Sliders": {"u_opacity": 0.693147}}}})
    doc("sliders.json", sliders)
    put("rendersettings", "string.json", json.dumps(json.dumps({"Palette": "7", "Renders": []})).encode())
    put("rendersettings", "colors.bin", struct.pack("<i8f", 2, 0.0, 1.0, 0.5, 0.0, 1.0, 0.0, 0.0, 1.0))
    put("rendersettings", "opacity.bin", struct.pack("<i4f", 2, 0.5, 0.0, 1.0, 1.0))
    put("rendersettings", "short.bin", struct.pack("<i2f", 3, 0.5, 1.0))
    put("rendersettings", "stored.txt", b"-3.00000 -0.12346 1e39 nan")
    put("rendersettings", "options.txt", b"COLORMAP CUT_PLANE  ROI ")


def cardrecord():
    """Serialised cards (the 101- and 150-byte forms, a full one, one cut
    short, a length beyond the data) and their JSON texts."""
    f = struct.pack

    def vec(*v):
        return f("<%df" % len(v), *v)

    def text(b):
        return f("<i", len(b)) + b

    def head(pose, title=b"", name=b"", settings=b"", frame=-1):
        return (vec(0, 0, 0) + vec(0, 0, 0, 1) + vec(0, 0, 0) + vec(0, 0, 0, 1) + vec(1, 1, 1) + text(title)
                + text(b"") + text(name) + text(settings) + text(b"") + text(b"") + text(b"")
                + f("<i", frame) + bytes([pose]))

    def block(has2, name=b"", settings=b""):
        return bytes([has2]) + vec(4, 5, 6) + vec(0, 0, 1, 0) + vec(3, 3, 3) + text(settings) + text(name)

    put("cardrecord", "default.bin", head(0))
    put("cardrecord", "pose.bin", head(1) + block(0))
    full = head(1, b"\xc3\xa9t\xe9", b"Heart", b'{"Palette":"7"}', 7) + block(1, b"Brain", b'{"a":1}')
    put("cardrecord", "full.bin", full)
    put("cardrecord", "short.bin", full[:90])
    put("cardrecord", "huge.bin", head(0)[:20] + f("<i", 0x7FFFFFFF) + b"x" * 6)
    card = {"title": "20260101120000", "description": "No Description", "name": "Heart", "frame": 3,
            "pose": {"position": [1, 2, 3], "rotation": [0, 0, 0, 1]},
            "scenePose": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [2, 2, 2]},
            "satelliteData": {"ActiveRenderer": "Surface"}}
    put("cardrecord", "card.json", json.dumps(card).encode())
    put("cardrecord", "wrongkinds.json", json.dumps({"title": [], "frame": "x", "pose": 5}).encode())


def learningmodules():
    """Module files with an exercise of every type that needs no captured
    scene, an old question, an unknown type, one cut short and one whose
    count is beyond its bytes; each type's JSON object."""
    f = struct.pack

    def s(b):
        return f("<i", len(b)) + b

    def strs(*v):
        return f("<i", len(v)) + b"".join(s(x) for x in v)

    def info(t, section):
        return f("<ii", 1, t) + section

    def module(name, *infos):
        return f("<i", 1) + s(name) + f("<i", len(infos)) + b"".join(infos)

    every = module(
        b"Lesson",
        info(0, f("<i", 1) + s(b"Open") + s(b"") + f("<ii", 1, 1) + s(b"open_menu") + s(b"") + s(b"") + s(b"true")
             + s(b"Press")),
        info(1, f("<i", 2) + s(b"Which?") + s(b"") + strs(b"a", b"b") + f("<i", 1) + s(b"a")),
        info(2, f("<i", 1) + s(b"Press A") + f("<i", 1) + s(b"") + f("<iiib", 1, 1, 1, 0)),
        info(3, f("<i", 1) + s(b"Read") + s(b"") + f("<i", 0)),
        info(4, f("<i", 1) + s(b"Pick") + s(b"") + f("<i", 1) + s(b"Aorta")),
        info(5, f("<i", 1) + s(b"Take") + s(b"Ruler") + s(b"")),
        info(6, f("<i", 1) + s(b"Drag") + s(b"") + f("<i", 1) + strs(b"A") + f("<i3f", 1, 1, 2, 3)
             + f("<if", 1, 1.0)),
        info(7, f("<i", 1) + s(b"Say") + s(b"") + f("<i", 1)),
        info(8, f("<i", 1) + s(b"Rate") + s(b"") + strs(b"q") + f("<i", 0)))
    put("learningmodules", "every.ova", every)
    put("learningmodules", "old.ova", module(b"Old", info(1, f("<i", 1) + s(b"Q") + s(b"") + strs(b"x") + s(b"x"))))
    put("learningmodules", "unknown.ova", module(b"U", info(9, b""), info(3, f("<i", 1) + s(b"R") + s(b"") + f("<i", 0))))
    put("learningmodules", "cut.ova", every[:-3])
    put("learningmodules", "count.ova", every[:14] + f("<i", 0x7FFFFFFF) + every[18:40])
    put("learningmodules", "question.json", json.dumps(
        {"version": 2, "prompt": "Which?", "type": 1, "options": ["a", "b"], "answer": "a"}).encode())
    put("learningmodules", "menu.json", json.dumps(
        {"version": 1, "events": [{"action": "open_menu", "pressed": "true", "prompt": "Press"}, 5]}).encode())
    put("learningmodules", "tool.json", json.dumps(
        {"version": 1, "prompt": "Take", "tool1": "Ruler", "tool2": ""}).encode())
    put("learningmodules", "wrongkinds.json", json.dumps(
        {"version": "x", "prompt": [], "options": {"a": 1}, "answer": None, "events": [[]]}).encode())


def narrationfiles(scratch):
    """Narrations of versions 1, 4 and 5 with a preview, one without a
    preview, one cut short and a five-byte header, as the narration library's
    tests write them."""
    script = os.path.join(TOP, "tests", "datalibraries", "narrationlibrary", "narrationlibrary.py")
    out = os.path.join(scratch, "narrationfiles")
    os.makedirs(out, exist_ok=True)
    for name, args in (("v1.ovn", ["1", "1"]), ("v4.ovn", ["4", "2"]), ("v5.ovn", ["5", "3"]),
                       ("cut.ovn", ["5", "4", "cut"])):
        subprocess.run([sys.executable, script, "write", os.path.join(out, name), *args], check=True)
    copy("narrationfiles", out, sorted(os.listdir(out)))
    v5 = read(out, "v5.ovn")
    # The preview's blob emptied: its length field follows the recording's.
    at = 6
    for _ in range(2):
        (count,) = struct.unpack_from("<i", v5, at)
        at += 4
        for _ in range(count):
            at += 4 + struct.unpack_from("<i", v5, at)[0]
    at += 4
    at += 8 + struct.unpack_from("<Q", v5, at)[0]
    (n,) = struct.unpack_from("<Q", v5, at)
    put("narrationfiles", "nopreview.ovn", v5[:at] + struct.pack("<Q", 0) + v5[at + 8 + n:])
    put("narrationfiles", "five.ovn", v5[:5])


def narrationplayback():
    """Recordings as the narration player plays them: f64 time, u32 length
    and the items of one record. A lecture of brightness changes, turns of
    the project and a viewer position; a record past the end of the stream,
    the lecture cut inside a record, an unknown item and an empty stream."""
    def record(t, *items):
        body = b"".join(items)
        return struct.pack("<dI", t, len(body)) + body
    def item(key, fmt, *values):
        return struct.pack("<I" + fmt, key, *values)
    brightness, transform, viewer, opened = 235, 201, 233, 500
    turn = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1]
    name = b"Brain"
    lecture = record(0.0, item(brightness, "f", 1.0), item(viewer, "3f", 0.0, 1.5, 2.0),
                     struct.pack("<II", opened, len(name)) + name)
    for k in range(1, 12):
        lecture += record(0.25 * k, item(brightness, "f", 1.0 + k), item(transform, "16f", *turn))
    put("narrationplayback", "lecture.bin", lecture)
    put("narrationplayback", "equaltimes.bin", record(0.5, item(brightness, "f", 2.0)) * 3)
    put("narrationplayback", "cut.bin", lecture[:len(lecture) - 7])
    put("narrationplayback", "pastend.bin", struct.pack("<dI", 0.0, 4000) + item(brightness, "f", 1.0))
    put("narrationplayback", "unknown.bin", record(0.0, item(7777, "f", 1.0)) + record(1.0, item(brightness, "f", 3.0)))
    put("narrationplayback", "empty.bin", b"")


def presentationfiles():
    """Presentations of versions 2, 4 and 5 with a preview (one with narrations),
    one cut inside its preview, a header alone, and PNG pictures for the
    cached-thumbnail reading, as the presentation library's tests write
    them."""
    spec = importlib.util.spec_from_file_location(
        "presentationlibrary", os.path.join(TOP, "tests", "datalibraries", "presentationlibrary",
                                            "presentationlibrary.py"))
    pl = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(pl)
    five = pl.presentation(5, "Lesson", preview=pl.raster(3, 2, 7), tags=["a"], projects=[["Brain", "h", "u"]],
                           narrations=1)
    put("presentationfiles", "v5.ovp", five)
    put("presentationfiles", "v4.ovp", pl.presentation(4, "Four", preview=pl.raster(2, 2, 1, dtype=0), narrations=2))
    put("presentationfiles", "v2.ovp", pl.presentation(2, "Two", narrations=1))
    put("presentationfiles", "cut.ovp", five[:len(five) - 20])
    put("presentationfiles", "header.ovp", pl.header(5, "Alone"))
    from PIL import Image
    for name, mode, size in (("rgb.png", "RGB", (3, 2)), ("rgba.png", "RGBA", (2, 3)), ("grey.png", "L", (4, 1))):
        buffer = io.BytesIO()
        Image.new(mode, size, 90).save(buffer, "PNG")
        put("presentationfiles", name, buffer.getvalue())


def projectsettings():
    """A stored value after the byte choosing its item: 0 colour list, 1
    legacy colour list, 2 playback rate index, 3 mask colour map."""
    f = struct.pack

    def ints(*values):
        return f("<i", len(values)) + b"".join(f("<i", v) for v in values)

    put("projectsettings", "colors", b"\0" + ints(3, 5, 6, 0))
    put("projectsettings", "colorslong", b"\0" + ints(1, 2, 4, 6, 8, 0, 9))
    put("projectsettings", "colorsbad", b"\0" + ints(3, 12, -1))
    put("projectsettings", "colorscut", b"\0" + ints(1, 2, 3)[:-2])
    put("projectsettings", "legacy", b"\1" + ints(7, 5))
    put("projectsettings", "rate", b"\2" + f("<i", 7))
    put("projectsettings", "ratebad", b"\2" + f("<i", 9))
    put("projectsettings", "rateshort", b"\2" + b"\3")
    texels = bytes((i * 37) % 251 for i in range(256 * 256 * 4))
    put("projectsettings", "maskmap", b"\3" + f("<4i", 9, 256, 256, 1) + texels)
    put("projectsettings", "maskmapsmall", b"\3" + f("<4i", 9, 16, 16, 1) + texels[:16 * 16 * 4])
    put("projectsettings", "maskmaprgb", b"\3" + f("<4i", 6, 256, 256, 1) + texels[:256 * 256 * 3])

    def vec4s(*values):
        return f("<i", len(values)) + b"".join(f("<4f", *v) for v in values)
    put("projectsettings", "planes", b"\4" + vec4s((0, 0, 1, -0.25), (0, 0, 0, 1)))
    put("projectsettings", "planeseleven", b"\4" + vec4s(*[(1, 0, 0, i / 10) for i in range(11)]))
    put("projectsettings", "planescut", b"\4" + vec4s((0, 0, 1, 0.5))[:-3])
    put("projectsettings", "planecolors", b"\5" + vec4s(*[(i, 255 - i, 0, 255) for i in range(10)]))
    put("projectsettings", "planecolorsnone", b"\5" + vec4s())
    put("projectsettings", "planecolorscount", b"\5" + f("<i", 1 << 30) + f("<4f", 1, 2, 3, 4))


def sharedsettings():
    """A received record: flags, render id, variant, four colour ids, palette
    number; planes; transfer-function points; palette picture; render values
    text, a zero byte, the palette id."""
    f = struct.pack

    def record(flags=0, render=-1, variant=-1, ids=(-1, -1, -1, -1), palette=-1, planes=(), colors=(),
               opacity=(), picture=b"\0" * 6, text=b"", pid=b""):
        out = f("<B6i", flags, render, variant, *ids) + f("<i", palette)
        out += f("<B", len(planes)) + b"".join(f("<4f", *p) for p in planes)
        out += f("<H", len(colors)) + b"".join(f("<4f", *c) for c in colors)
        out += f("<H", len(opacity)) + b"".join(f("<2f", *o) for o in opacity)
        return out + picture + text + b"\0" + pid

    nan = float("nan")
    put("sharedsettings", "planes", record(planes=[(0, 0, 1, -0.25), (0, 0, 0, 0), (1, 0, 0, 0.5)] + [(0, 0, 0, 0)] * 7))
    put("sharedsettings", "planesbad", record(planes=[(nan, 0, 1, 0), (0, float("inf"), 0, 1)] + [(1, 0, 0, 0)] * 11))
    put("sharedsettings", "colors", record(ids=(0, 3, 5, 6)))
    put("sharedsettings", "colorsbad", record(ids=(0, 12, -1, 3), render=99, variant=-7, palette=12345))
    put("sharedsettings", "transfer", record(colors=[(-0.5, 2, 0.5, -1), (0.5, 0.25, 0.25, 0.25)],
                                             opacity=[(0.25, 3), (nan, 0.5)]))
    put("sharedsettings", "picture", record(picture=f("<BHHB", 2, 4, 1, 1) + bytes(range(12)), pid=b"peer"))
    put("sharedsettings", "picturebig", record(picture=f("<BHHB", 3, 4100, 1, 1) + bytes(64), pid=b"peer"))
    put("sharedsettings", "uniforms", record(text=b'{"u_intensity": "0.5", "u_threshold": "-4 0"}'))
    put("sharedsettings", "uniformsadjusting", record(flags=1, text=b'{"u_intensity": "9"}'))
    put("sharedsettings", "uniformsbroken", record(text=b'{"u_intensity": [1, '))


def usagelog():
    session = {"license": "ID", "build": 5124, "timestamp": "2024-05-17T09:30:00Z", "runtime": 31.5,
               "logtimes": {"transformTool": 12.25}, "events": {"open": 2}}
    put("usagelog", "one.json", json.dumps({"sessions": [session]}, indent=3).encode())
    put("usagelog", "many.json", json.dumps({"sessions": [dict(session, build=i) for i in range(120)]}).encode())
    put("usagelog", "wrongtypes.json", json.dumps({"sessions": {"a": 1}, "other": [1]}).encode())
    put("usagelog", "notobject.json", b'[{"sessions": []}]')
    put("usagelog", "deep.json", b'{"sessions": ' + b"[" * 2000 + b"]" * 2000 + b"}")
    put("usagelog", "cut.json", b'{"sessions": [{"license": "ID", "bu')


def versionanswer():
    def answers(name, first, second):
        put("versionanswer", name, first + SPLIT + second)
    answers("installer.txt", b'{"version": "5125"}', b'{"fileName": "Orvane-5125.run"}')
    answers("number.txt", b'{"version": 5125.5}', b'{"fileName": "../Orvane.run"}')
    answers("toolarge.txt", b'{"version": "99999999999"}', b'{"fileName": ["a"]}')
    answers("empty.txt", b"", b'{"fileName": "a\u0000b"}')
    put("versionanswer", "both.txt", b'{"version": "-7 beta", "fileName": "x.run"}')


def nd2json():
    """The attribute and metadata texts of ND2 files as the library gives them."""
    put("nd2json", "plain", b'{"widthPx": 6, "heightPx": 4, "bitsPerComponentInMemory": 16, "componentCount": 1}'
        + SPLIT + b'{"channels": [{"volume": {"axesCalibration": [0.5, 0.5, 2.0]}}]}')
    put("nd2json", "rgb", b'{"widthPx": 511, "heightPx": 3, "bitsPerComponentInMemory": 8, "componentCount": 3}')
    put("nd2json", "float", b'{"widthPx": 3, "heightPx": 3, "bitsPerComponentInMemory": 32, "componentCount": 1}'
        + SPLIT + b'{"contents": {"channelCount": 1}}')
    put("nd2json", "wrongtype", b'{"widthPx": "six", "heightPx": 4}' + SPLIT + b'{"channels": {"volume": 1}}')
    put("nd2json", "nocalibration", b'{"widthPx": 2, "heightPx": 2, "bitsPerComponentInMemory": 12, '
        b'"componentCount": 5}' + SPLIT + b'{"channels": [{"volume": {}}]}')


def avatarglb(scratch):
    """Coarse test avatars of the manager's tests: good, a data: URI image,
    a sparse index past its count, a cycle of nodes."""
    script = os.path.join(TOP, "tests", "avatarmanager", "makeavatar.py")
    for flags in ("small", "small,datauri", "small,sparsepast", "small,cycle"):
        out = os.path.join(scratch, flags.replace(",", "-") + ".glb")
        subprocess.run([sys.executable, script, out, flags], check=True)
        put("avatarglb", os.path.basename(out), read(out))


def roomsreplies():
    put("roomsreplies", "rooms.json", b'[{"instance_id":"room-a","public_ip":"10.0.0.7","region":"eu","usercount":3,'
        b'"proc_hash":"abc"},5,{"usercount":"x"}]')
    put("roomsreplies", "room.json", b'{"instance_id":"i-1","public_ip":"300.1.1","usercount":2147483648}')
    put("roomsreplies", "schedules.json", b'[{"year":2025,"month":3,"day":7,"hour":9,"minute":5,'
        b'"accessCode":"k3x9q2"},{"year":"2026"},[]]')
    put("roomsreplies", "codes.json", b'["k3x9q2",42,1.5,null,{},true]')
    put("roomsreplies", "cut.json", b'[{"instance_id":')


def mediafiles(scratch):
    """Tiny sound and video files from the ffmpeg command: the kinds the
    player and the video decoder take, one cut short, one without an average
    frame rate and one whose pictures change size."""
    def make(name, *args):
        out = os.path.join(scratch, name)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args, out], check=True)
        return read(out)
    def lavfi(graph):
        return ["-f", "lavfi", "-i", graph]
    x264 = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
    put("mediafiles", "tone.mp3", make("tone.mp3", *lavfi("sine=frequency=440:sample_rate=48000:duration=0.3"),
                                       "-c:a", "libmp3lame", "-b:a", "32k"))
    put("mediafiles", "stereo.mp3", make("stereo.mp3", *lavfi("aevalsrc=0.2*sin(2*PI*400*t)|0.2*sin(2*PI*600*t)"
                                                              ":s=44100:d=0.3"), "-c:a", "libmp3lame", "-b:a", "32k"))
    put("mediafiles", "audioonly.m4a", make("audioonly.m4a", *lavfi("sine=frequency=440:sample_rate=48000:duration=0.3"),
                                            "-c:a", "aac", "-b:a", "32k"))
    clip = make("clip.mp4", *lavfi("testsrc=size=64x48:rate=10:duration=0.3"),
                *lavfi("sine=frequency=440:sample_rate=48000:duration=0.3"), *x264, "-c:a", "aac", "-b:a", "32k",
                "-shortest")
    put("mediafiles", "clip.mp4", clip)
    put("mediafiles", "cut.mp4", clip[:len(clip) // 2])
    put("mediafiles", "surround.mp4", make("surround.mp4", *lavfi("testsrc=size=32x24:rate=10:duration=0.2"),
                                           *lavfi("sine=frequency=300:sample_rate=48000:duration=0.2"), *x264,
                                           "-c:a", "aac", "-b:a", "64k", "-ac", "6", "-shortest"))
    put("mediafiles", "anim.gif", make("anim.gif", *lavfi("testsrc=size=33x25:rate=10"), "-frames:v", "3"))
    put("mediafiles", "norate.m4v", make("norate.m4v", *lavfi("testsrc=size=40x30:rate=10:duration=0.3"),
                                         "-c:v", "mpeg4", "-f", "m4v"))
    large = make("large.h264", *lavfi("testsrc=size=32x24:rate=10"), "-frames:v", "3", *x264)
    small = make("small.h264", *lavfi("testsrc=size=16x16:rate=10"), "-frames:v", "3", *x264)
    put("mediafiles", "resize.h264", large + small)


def zips(ovm):
    def archive(name, build, **options):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", **options) as z:
            build(z)
        put("zipreader", name, buffer.getvalue())
    archive("stored.zip", lambda z: (z.writestr("a.txt", b"hello " * 20), z.writestr("dir/b.bin", bytes(range(256))),
                                      z.writestr("dir/sub/", b"")), compression=zipfile.ZIP_STORED)
    archive("deflated.zip", lambda z: (z.writestr("config.xml", read(TOP, "resources", "ConstantsConfig.xml")),
                                        z.writestr("x/y/z.txt", b"z" * 300)), compression=zipfile.ZIP_DEFLATED)
    def zip64(z):
        with z.open("big.txt", "w", force_zip64=True) as entry:
            entry.write(b"zip64 entry " * 10)
    archive("zip64.zip", zip64, compression=zipfile.ZIP_DEFLATED)
    archive("empty.zip", lambda z: None)
    if ovm:
        put("zipreader", "project.ovm", ovm)


def readers(scratch):
    tiff = fixtures(scratch, "tiff", "tiff_fixtures.py")
    copy("tiff", tiff, ["stack16.tif", "rgb.tif", "palette.tif", "deflate8.tif", "hyper.tif", "float.tif",
                        "bits.tif", "res_um.tif", "rgba16.tif", "extra.tif"])
    # A tiled TIFF and a strip-chopped one, which the fixtures do not have.
    buffer = io.BytesIO()
    tifffile.imwrite(buffer, np.arange(2 * 20 * 24, dtype=np.uint16).reshape(2, 20, 24), tile=(16, 16),
                     photometric="minisblack")
    put("tiff", "tiled.tif", buffer.getvalue())

    jp = fixtures(scratch, "jpegpng", "jpegpng_fixtures.py")
    copy("png", jp, ["grey8.png", "palette4.png", "RGBA16.png", "LA8.png", "grey1.png", "grey16.png"])
    put("png", "two.png", read(jp, "grey8.png") + SPLIT + read(jp, "RGB8.png"))
    copy("jpeg", jp, ["grey.jpg", "colour.jpg", "cmyk.jpg"])
    put("jpeg", "two.jpg", read(jp, "grey.jpg") + SPLIT + read(jp, "colour.jpg"))

    bmp = fixtures(scratch, "bmp", "bmp_fixtures.py")
    copy("bmp", bmp, ["grey8.bmp", "rle.bmp", "bits1.bmp", "bits4.bmp", "rgb565.bmp", "fields32.bmp", "os2.bmp",
                      "v5.bmp", "topdown.bmp"])
    put("bmp", "two.bmp", read(bmp, "grey8.bmp") + SPLIT + read(bmp, "rgb24.bmp"))

    nifti = fixtures(scratch, "nifti", "nifti_fixtures.py")
    copy("nifti", nifti, ["threed.nii", "nifti2.nii", "bigendian.nii", "scalergb.nii", "type2304.nii",
                          "twod.nii", "slope0.nii", "gzipped.nii.gz"])
    put("nifti", "pair", read(nifti, "pair.hdr") + SPLIT + read(nifti, "pair.img"))
    put("nifti", "analyze", read(nifti, "analyze.hdr") + SPLIT + read(nifti, "analyze.img"))

    mrc = fixtures(scratch, "mrc", "mrc_fixtures.py")
    copy("mrc", mrc, ["mode0.mrc", "mode1.mrc", "mode2.mrc", "mode6.mrc", "mode12.mrc", "mode16.mrc", "stack.mrc",
                      "extended.mrc", "axes.mrc"])

    nrrd = fixtures(scratch, "nrrd", "nrrd_fixtures.py")
    copy("nrrd", nrrd, ["uint8.nrrd", "gzip.nrrd", "planar.nrrd", "timefirst.nrrd", "colorfirst.nrrd",
                        "channels4.nrrd", "uint32big.nrrd", "float.nrrd", "directions.nrrd", "twolists.nrrd",
                        "text.nrrd", "skipend.nrrd"])
    for header, data in (("detached.nhdr", "detached.raw"), ("gzipdetached.nhdr", "gzipdetached.raw.gz"),
                         ("skipbytes.nhdr", "skipbytes.raw")):
        text = re.sub(rb"(?m)^data ?file: .*$", b"data file: data.raw", read(nrrd, header))
        put("nrrd", header, text + SPLIT + read(nrrd, data))

    dicom = os.path.join(scratch, "dicom")
    os.makedirs(dicom)
    subprocess.run([sys.executable, os.path.join(READERS, "dicom", "dicomfixtures.py"), dicom], check=True,
                   stdout=subprocess.DEVNULL)
    singles = ["explicit_u16.dcm", "implicit_s16.dcm", "big_endian.dcm", "no_preamble_explicit.dcm",
               "group_length.dcm", "signed12.dcm", "multiframe.dcm", "rgb_planar1.dcm", "jpeg_baseline.dcm",
               "jpeg_lossless_u16.dcm", "jpegls.dcm", "rle.dcm", "j2k_u16.dcm", "j2k_frames_split.dcm",
               "affine.dcm", "j2k_padded.dcm"]
    copy("dicomwalker", dicom, singles)
    put("dicomwalker", "DICOMDIR", read(dicom, "cd", "DICOMDIR"))
    copy("dicomseries", dicom, ["explicit_u16.dcm", "multiframe.dcm", "jpeg_baseline_rgb.dcm", "jpeg_lossless_frames.dcm",
                                "j2k_rgb.dcm", "rle.dcm", "jpegls.dcm", "signed12.dcm", "j2k_padded.dcm"])
    for series in ("by_position", "signed_slices", "mixed"):
        files = sorted(os.listdir(os.path.join(dicom, series)))[:3]
        put("dicomseries", series, SPLIT.join(read(dicom, series, f) for f in files))


def czilif(scratch):
    czi = fixtures(scratch, "czi", "czireader_fixtures.py")
    copy("czi", czi, ["edges.czi", "gray16.czi", "gray32.czi", "sixchannels.czi", "flat.czi", "directoryfirst.czi",
                      "compressedonly.czi", "deep.czi", "cut-metadata.czi"])
    lif = fixtures(scratch, "lif", "lif_fixtures.py")
    copy("lif", lif, ["v1.lif", "stacks.lif", "interleaved.lif", "blocks.lif", "test113.lif", "res32.lif",
                      "version3.lif", "threestamps.lif", "cut-data.lif", "small.lif"])


def config():
    put("config", "constants.xml", read(TOP, "resources", "ConstantsConfig.xml"))
    text = read(TOP, "resources", "DefaultVarConfig.xml")
    # Each kind's first few elements keep the seed small.
    lines = text.splitlines(keepends=True)
    seen = {}
    kept = []
    for line in lines:
        m = re.match(rb"\s*<(\w+) name=", line)
        if m:
            seen[m.group(1)] = seen.get(m.group(1), 0) + 1
            if seen[m.group(1)] > 4:
                continue
        kept.append(line)
    put("config", "defaults.xml", b"".join(kept))
    put("config", "kinds.xml", b'<?xml version="1.0"?>\n<config>\n'
        b'\t<bool name="b" value="True" />\n\t<int name="i" value="-12" />\n'
        b'\t<float name="f" value="1.5e3" />\n\t<vec2 name="v2" value="1 2" />\n'
        b'\t<vec3 name="v3" value="1 2 3" />\n\t<vec4 name="v4" value="1 2 3 4" />\n'
        b'\t<quat name="q" value="1 0 0 0" />\n\t<mat3 name="m3" value="1 0 0 0 1 0 0 0 1" />\n'
        b'\t<mat4 name="m4" value="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" />\n'
        b'\t<string name="s" value="text &amp; more" />\n</config>\n')
    put("config", "utf16.xml", '<?xml version="1.0" encoding="UTF-16"?><config><int name="n" value="3"/></config>'
        .encode("utf-16"))


def httpheaders():
    put("httpheaders", "redirect.txt", b"HTTP/1.1 302 Found\r\nLocation: https://user:pw@host:8443/p?token=t\r\n"
        b"Content-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
        b"Set-Cookie: session=abc; HttpOnly\r\nX-Twice: 1\r\nX-Twice: 2\r\n\r\n")
    put("httpheaders", "odd.txt", b"HTTP/2 401\r\n:starts-with-colon\r\nX-Empty:\r\n \tX-A ::  v : w \r\n"
        b"NoColon\r\ncontent-type: application/vnd.api+json\r\nX-U: \xc3\xa9t\xc3\xa9\r\n\x01\x7f: \x00\r\n")
    put("httpheaders", "text.txt", b"Issue another request to this URL: 'http://h:1/p/secret?t=1'\n"
        b"see https://u:p@h/x and ftp://g/y.\n://\nhttp://\n")


def made(scratch, folder, component, script):
    """A folder of files written by a test fixture maker of tests/qxframework/."""
    out = os.path.join(scratch, folder)
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(TOP, "tests", "qxframework", component, script), out],
                   check=True, stdout=subprocess.DEVNULL)
    return out


def pvr(scratch):
    out = made(scratch, "pvr", "qxtexture", "makepvr.py")
    copy("pvr", out, sorted(name for name in os.listdir(out) if name.endswith(".pvr") and name != "dxt5-256.pvr"))


def textmarkup():
    seeds = {
        "paused": "<b><c#FFFFFF88>PAUSED</c></b>".encode(),
        "breaks": "a<n>b\nc".encode(),
        "nested": "<b>x<i>y</i>z</b> <c#10203040>a<c#A0B0C0D0>b</c>c</c>".encode(),
        "unclosed": "<b>x<c#12".encode(),
        "unknown": "x<q>y</b>z".encode(),
        "scripts": "Ž\u03b1\u0416 \u20ac \U0001F600".encode(),
        "invalid": b"a\x80b\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82",
    }
    for name, data in seeds.items():
        put("textmarkup", name, data)


def bdae(scratch):
    """The model loader's fixtures of a few kilobytes at most."""
    out = made(scratch, "bdae", "qxscene", "makebdae.py")
    models = os.path.join(out, "models")
    copy("bdae", models, sorted(name for name in os.listdir(models) if os.path.getsize(os.path.join(models, name))
                                < 4096))


ZARR = os.path.join(TOP, "tests", "foundation", "voxels", "zarr")
# fuzz_zarrshard's configurations, in its order, by the fixture case each copies.
ZARR_SHARDS = ["shardEnd", "shardStart", "shardChannels", "shardTransposedInner", "shardBigIndex"]


def zarr(scratch):
    """Chunks and shards of the Zarr codec tests' fixtures: for zarrchunk a
    header (data type, chunk shape, axes, codecs) and the chunk; for
    zarrshard a configuration byte and the shard."""
    out = os.path.join(scratch, "zarr")
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(ZARR, "zarr3_fixtures.py"), out], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "cases.json")) as f:
        cases = json.load(f)
    for name, case in sorted(cases.items()):
        if case["refused"] is not None:
            header = {"dataType": case["dataType"], "chunk": case["chunkShape"], "axes": case["dims"],
                      "codecs": case["codecs"], "fill": case["fill"]}
            put("zarrchunk", name, json.dumps(header).encode() + SPLIT + b"\x00" * 16)
            continue
        chunk = read(out, "v3", case["chunks"][0]["key"])
        if len(chunk) > 8192:
            continue
        header = {"dataType": case["dataType"], "chunk": case["chunkShape"], "axes": case["dims"],
                  "codecs": case["codecs"], "fill": case["fill"]}
        put("zarrchunk", name, json.dumps(header).encode() + SPLIT + chunk)
        if name in ZARR_SHARDS:
            put("zarrshard", name, bytes([ZARR_SHARDS.index(name)]) + chunk)
    # zarr-python's version 2 chunks, through a raw chain and the compressors.
    out2 = os.path.join(scratch, "zarr2")
    os.makedirs(out2, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(ZARR, "zarr2_fixtures.py"), out2], check=True,
                   stdout=subprocess.DEVNULL)
    for compressor in ("bloscLz4Shuffle", "bloscZstdNoShuffle", "zstd", "gzip", "zlib", "none"):
        name = "u2be_" + compressor
        key = [k for k in os.listdir(os.path.join(out2, "v2", name)) if not k.startswith(".")][0]
        path = os.path.join(out2, "v2", name, key)
        if os.path.isdir(path):
            path = os.path.join(path, sorted(os.listdir(path))[0], "0")
        header = {"dataType": "uint16", "chunk": [4, 3, 2, 1, 1], "axes": "zyx",
                  "codecs": [{"name": "bytes", "configuration": {"endian": "big"}}]}
        put("zarrchunk", "v2-" + compressor, json.dumps(header).encode() + SPLIT + read(path))


def mask_file(block, frames, height, paths, entries=None, voxels=None):
    """A mask file (".ovk") as a back end in mask mode writes it: the header,
    one raw 16-bit record per written (frame, path) in that order, and the
    index table sized to the next power of two. entries replaces index
    entries afterwards ({(frame, path): value}, e.g. an offset | 1 or 1);
    voxels(frame, path) gives a block's samples."""
    f = struct.pack
    per_frame = (8 ** (height + 1) - 1) // 7
    need = frames * per_frame
    size = 1
    while size < need:
        size *= 2
    row = (block[0] * 2 + 3) // 4 * 4
    n = row * block[1] * block[2]
    out = bytearray(f("<2I7i", 0x5EDA8A6D, 2, *block, frames, height, 1, 1))
    offsets = [0] * size
    for t, p in paths:
        payload = voxels(t, p) if voxels else bytes(n)
        assert len(payload) == n
        offsets[t * per_frame + p] = len(out)
        out += f("<I4i", 0x75677666, n, t, p, 2) + payload + f("<I", 0x46687869)
    for (t, p), value in (entries or {}).items():
        offsets[t * per_frame + p] = value(offsets[t * per_frame + p]) if callable(value) else value
    table = len(out)
    out += f("<3i", size, per_frame, size) + f("<%dQ" % size, *offsets) + f("<QI", table, 0x58444E49)
    return bytes(out)


def maskfile():
    """Mask file and index backup pairs for fuzz_maskfile.cpp (mask blocks of
    4 x 4 x 4, 2 frames, pyramid height 2): intact, cut inside a record with
    its backup, with a stale tail, and with another layout."""
    f = struct.pack
    block = (4, 4, 4)
    good = mask_file(block, 2, 2, [(0, 0), (0, 1), (1, 0)])
    index_at = struct.unpack_from("<Q", good, len(good) - 12)[0]
    mib = f("<2Q", index_at, len(good)) + good[index_at:]
    put("maskfile", "intact", good + SPLIT + mib)
    put("maskfile", "nobackup", good)
    put("maskfile", "cut", good[:index_at] + bytes(100) + SPLIT + mib)
    short = bytearray(good)
    short[index_at:index_at + 20] = f("<I4i", 0x75677666, 128, 0, 2, 2)
    put("maskfile", "staletail", bytes(short) + SPLIT + mib)
    put("maskfile", "otherlayout", mask_file((8, 8, 4), 1, 1, [(0, 0)]) + SPLIT + mib)


def maskoctree():
    """Mask files for the project of fuzz_maskoctree.cpp: 2 frames, pyramid
    height 2, mask blocks of 4 x 4 x 4."""
    block = (4, 4, 4)

    def ids(t, p):
        return b"".join(struct.pack("<H", (100 + p + t) if (i * 7 + p) % 5 == 0 else 0) for i in range(64))

    levels01 = [(0, p) for p in range(9)]
    put("maskoctree", "sparse.ovk", mask_file(block, 2, 2, levels01 + [(0, 9), (0, 10), (0, 18), (1, 0)], voxels=ids))
    # Entries marked odd hand the question to their parent; 1 is a block known
    # to be empty.
    put("maskoctree", "odd.ovk", mask_file(block, 2, 2, levels01 + [(0, 10), (0, 18)],
                                           {(0, 10): lambda o: o | 1, (0, 1): lambda o: o | 1, (0, 11): 1,
                                            (0, 19): 1, (1, 0): 1}, voxels=ids))
    put("maskoctree", "rootodd.ovk", mask_file(block, 2, 2, [(0, 0), (0, 1)],
                                               {(0, 0): lambda o: o | 1, (0, 1): 1, (0, 9): 1}))
    put("maskoctree", "rootonly.ovk", mask_file(block, 1, 0, [(0, 0)], voxels=ids))
    # A file written for another layout than the project's, and a file that
    # grows: the second piece is the first with a record more.
    put("maskoctree", "otherlayout.ovk", mask_file((8, 8, 4), 1, 1, [(0, 0), (0, 3)]))
    first = mask_file(block, 2, 2, [(0, 0), (0, 1)], voxels=ids)
    put("maskoctree", "refresh.ovk", first + SPLIT + mask_file(block, 2, 2, [(0, 0), (0, 1), (1, 2)], voxels=ids))


def mouselight(scratch):
    """Description and root block of MouseLight folders written by the
    tests' script: LZ4 and raw blocks, odd extents, several types."""
    script = os.path.join(TOP, "tests", "projectfileio", "mouselight", "makemouselight.py")
    seeds = {
        "lz4_uint8": {"levels": 1, "block": [8, 4, 4], "dtype": "uint8", "raw": "none"},
        "raw_uint16_odd": {"levels": 2, "block": [5, 3, 3], "dtype": "uint16", "raw": "all"},
        "rgb": {"levels": 0, "block": [3, 2, 2], "dtype": "uint8", "channels": 3, "raw": "none"},
        "comments": {"levels": 1, "block": [4, 4, 4], "dtype": "uint8", "pattern": "gradient"},
    }
    for name, config in seeds.items():
        folder = os.path.join(scratch, "ml_" + name)
        config.update({"folder": folder, "name": "tree", "nodes": [0], "blockFile": "b.bin"})
        with open(folder + ".json", "w") as f:
            json.dump(config, f)
        subprocess.run([sys.executable, script, folder + ".json"], check=True, stdout=subprocess.DEVNULL)
        description = read(folder, "tree.json")
        if name == "comments":
            description = b"// a tree\n" + description
        put("mouselight", name, description + SPLIT + read(folder, "b.bin"))


M64 = (1 << 64) - 1
XXH_PRIMES = (0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9, 0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5)
def maskcsv():
    """Mask settings tables for fuzz_maskcsv.cpp: quoted and unquoted names,
    line ends of both kinds, numbers out of range and short lines."""
    put("maskcsv", "plain.csv", b"id,name,r,g,b\n1,nucleus,255,0,0\n300,cell,10,20,30\n65535,last,1,2,3\n")
    put("maskcsv", "quoted.csv", b'id,name,r,g,b\r\n7,"a, ""b""\r\nc",1,1,1\r\n8,"",2,2,2\r\n9,"open,3,3,3\n')
    put("maskcsv", "unquoted.csv", b"header\n\n007,seven,1,2,3\n9,,1,2,3\n10,,,ten,4,5,6\n11, spaced ,7,8,9,\n")
    put("maskcsv", "badnumbers.csv", b"id,name,r,g,b\n4,four,1,2,x\n70000,big,1,1,1\n6,six,300,0,0\n-1,neg,0,0,0\n"
        b"99999999999999999999999,huge,1,1,1\n")
    put("maskcsv", "headeronly.csv", b"id,name,r,g,b\n")


def swctext():
    """SWC text for fuzz_swctext.cpp: comments, line ends of all kinds,
    numbers in base 16 and 8, rows read across line ends, a bad field."""
    put("swctext", "tree", b"# a neuron\n1 1 0 0 0 1 -1\n2 3 1.5 2 3 0.25 1\r\n3 3 2 2 2 0.5 2\n")
    put("swctext", "numbers", b"0x10 1 0 0 0 1 -1 010 2 1 1 1 1 16 # comment\n\r\n")
    put("swctext", "badfield", b"1 1 0 0 0 1 -1\n2 1 a 0 0 1 1\n")
    put("swctext", "acrosslines", b"1 1\n0 0 0 1\n-1\n2 1 nan inf -inf 1e40 1\n")


def mvddataset():
    """Stored multivariate data set records for fuzz_mvddataset.cpp: every
    kind, an unknown kind, an empty set and a record cut short."""
    f = struct.pack

    def s(b):
        return f("<i", len(b)) + b

    three = f("<i", 3) + s(b"cells") + f("<4i", 3, 0, 1, 2)
    three += s(b"area") + f("<i3f", 3, 1.5, -2.0, 0.25) + f("<2f", 1.5, -2.0) + f("<i", 0)
    three += s(b"count") + f("<i3i", 3, 7, -1, -2147483648) + f("<2f", 7.0, -1.0) + f("<i", 0)
    three += s(b"type") + f("<i", 3) + s(b"glia") + s(b"neuron") + s(b"glia") + f("<2f", 1.0, 0.0)
    three += f("<i", 2) + s(b"glia") + f("<i", 1) + s(b"neuron") + f("<i", 0)
    put("mvddataset", "threekinds", three)
    put("mvddataset", "empty", bytes(12))
    put("mvddataset", "unknownkind", f("<i", 1) + s(b"") + f("<2i", 1, 5) + s(b"t") + f("<i", 1) + s(b"12abc")
        + f("<2f", 0.0, 0.0) + f("<i", 1) + s(b"12abc") + f("<i", 0))
    put("mvddataset", "cutshort", three[:-7])


MOLECULES = os.path.join(TOP, "tests", "foundation", "molecules", "oracle.py")
# PDBx declared by audit_syntax, a struct_conn before atom_site, an
# uncertainty in a coordinate, a text field, a save frame and global_.
CIF_SYNTAX = b'data_x\n#\n_audit_syntax.case_sensitive_flag Y\n_audit_syntax.fixed_width "atom_site struct_conn"\n#\nloop_\n_struct_conn.id\n_struct_conn.ptnr1_label_atom_id\n_struct_conn.ptnr1_auth_seq_id\n_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr2_label_atom_id\n_struct_conn.ptnr2_auth_seq_id\n_struct_conn.ptnr2_label_asym_id\nc1 SG 1 A SG 2 A\n#\nloop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n_atom_site.auth_comp_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 S SG CYS A 1 1.5 2 3\n2 S SG CYS A 2 1.5E2 2(1) -3\n#\n;text\n;\nsave_f\nglobal_\n'


def molecules(scratch):
    """Seeds of fuzz_pdb, fuzz_cif and fuzz_moleculerecord, made by the
    molecule tests' oracle (gemmi writes the structures, struct the record)."""
    out = os.path.join(scratch, "molecules")
    os.makedirs(out, exist_ok=True)

    def oracle(*args):
        subprocess.run([sys.executable, MOLECULES, *args], check=True, stdout=subprocess.DEVNULL, cwd=out)

    oracle("pdb-make", out)
    oracle("cif-make", out)
    oracle("het-make", os.path.join(out, "components.cif"))
    oracle("record-encode", os.path.join(out, "record.bin"))
    put("pdb", "models", read(out, "plain.pdb"))
    put("pdb", "carriagereturns", read(out, "cr.pdb"))
    put("pdb", "noelements", read(out, "noelement.pdb"))
    put("cif", "gemmi", read(out, "gemmi.cif"))
    put("cif", "pdbxfixedwidth", read(out, "pdbx.cif"))
    put("cif", "components", read(out, "components.cif"))
    put("cif", "syntaxandframes", CIF_SYNTAX)
    put("moleculerecord", "handmade", read(out, "record.bin"))
    put("moleculerecord", "empty", struct.pack("<Iiii", 1, 0, 0, 0))


def meshreviewjson():
    """Mesh review documents for fuzz_meshreviewjson.cpp."""
    put("meshreviewjson", "graded.json", b'// graded\n{"meshReview": [{"name": "a", "grade": "Good"}, '
        b'{"name": "b", "grade": "Bad"}, {"grade": "good"}, {"grade": 1}, {}, "e", null]}')
    put("meshreviewjson", "notarray.json", b'{"meshReview": {"grade": "Good"}}')
    put("meshreviewjson", "nomember.json", b'{"other": [1, 2, 3]}')
    put("meshreviewjson", "toplevel.json", b'[{"meshReview": []}, 7]')
    put("meshreviewjson", "cut.json", b'{"meshReview": [{"grade": "Go')
    put("meshreviewjson", "markers.json", b'{"meshReview": [{"label": "a", "grade": "Good", "reviewTime": 2.5, '
        b'"pointMarkers": [{"color": 3, "x": 0.1, "y": -2, "z": 1e300}, {"color": "red", "x": "1", '
        b'"direction_x": 0, "direction_y": 0, "direction_z": 1}, {"color": 4e10}, 5]}, '
        b'{"label": 3, "grade": "Bad", "pointMarkers": null}, {"label": "zzz", "pointMarkers": [{}]}, '
        b'{"label": ["a"]}, {"label": "b", "pointMarkers": {"x": 1}}, {"label": "c", "reviewTime": "long"}]}')


# The key that fuzz_blockfile.cpp hands the opener (its first 32 bytes count).
FUZZ_CUSTOM_KEY = b"fuzz-blockfile-custom-key-32byte"


def xxh64(data, seed):
    p1, p2, p3, p4, p5 = XXH_PRIMES
    rotl = lambda x, r: ((x << r) | (x >> (64 - r))) & M64
    step = lambda acc, lane: rotl((acc + lane * p2) & M64, 31) * p1 & M64
    n, i = len(data), 0
    if n >= 32:
        v = [(seed + p1 + p2) & M64, (seed + p2) & M64, seed, (seed - p1) & M64]
        while i + 32 <= n:
            v = [step(v[j], struct.unpack_from("<Q", data, i + 8 * j)[0]) for j in range(4)]
            i += 32
        h = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) & M64
        for lane in v:
            h = ((h ^ step(0, lane)) * p1 + p4) & M64
    else:
        h = (seed + p5) & M64
    h = (h + n) & M64
    while i + 8 <= n:
        h = (rotl(h ^ step(0, struct.unpack_from("<Q", data, i)[0]), 27) * p1 + p4) & M64
        i += 8
    if i + 4 <= n:
        h = (rotl(h ^ (struct.unpack_from("<I", data, i)[0] * p1 & M64), 23) * p2 + p3) & M64
        i += 4
    for b in data[i:]:
        h = rotl(h ^ (b * p5 & M64), 11) * p1 & M64
    h = (h ^ (h >> 33)) * p2 & M64
    h = (h ^ (h >> 29)) * p3 & M64
    return h ^ (h >> 32)


def scramble(data, key, value):
    """XORs data with the keystream of a sealed file's key and a value (0 for
    the index table, the record's path for a payload): xorshift128+ seeded by
    two XXH64 digests, words applied little-endian."""
    s0 = xxh64(key, 0x6F7276612D6B6579)
    s1 = xxh64(struct.pack("<I", value), 0x6F7276612D76616C)
    out = bytearray(data)
    for at in range(0, len(out), 8):
        a, b = s0, s1
        s0 = b
        a = (a ^ (a << 23)) & M64
        s1 = a ^ b ^ (a >> 17) ^ (b >> 26)
        word = (s1 + b) & M64
        for j in range(min(8, len(out) - at)):
            out[at + j] ^= (word >> (8 * j)) & 0xFF
    return bytes(out)


def seal(orv, flags, key, archive=None):
    """A block file sealed the way the engine's signing does it: the version
    word gets the flags; the index table (less its last 12 bytes) and every
    record payload are scrambled; a self-signed file then carries a signature
    block, the metadata archive with its length and the full-hash field."""
    out = bytearray(orv)
    version, = struct.unpack_from("<I", out, 4)
    struct.pack_into("<I", out, 4, version | flags)
    table, = struct.unpack_from("<Q", out, len(out) - 12)
    out[table:len(out) - 12] = scramble(out[table:len(out) - 12], key, 0)
    count, = struct.unpack_from("<i", orv, table + 8)
    for offset in struct.unpack_from("<%dQ" % count, orv, table + 12):
        if offset == 0:
            continue
        size, _, path = struct.unpack_from("<3i", out, offset + 4)
        out[offset + 20:offset + 20 + size] = scramble(out[offset + 20:offset + 20 + size], key, path)
    if flags & 0x80000:
        out += bytes(160)
    if archive is not None:
        out += archive + struct.pack("<Q", len(archive))
        out += hashlib.sha256(out).hexdigest().encode() + bytes(256 - 64)
    return bytes(out)


def sealed_seeds(orv, ovm):
    """A self-signed project (maker key text from the defaults as its key) and
    one scrambled with fuzz_blockfile's custom key."""
    defaults = read(TOP, "resources", "DefaultVarConfig.xml").decode()
    maker = re.search(r'name="makerPublicKey" value="([^"]*)"', defaults).group(1).encode()
    put("blockfile", "selfsigned.orv", seal(orv, 0x80000 | 0x20000 | 0x40000, maker[:32], ovm))
    put("blockfile", "customkey.orv", seal(orv, 0x100000, FUZZ_CUSTOM_KEY))


def projects(scratch, orvane):
    """Block files written by the orvane command from small stacks, sealed
    copies of the first, and one metadata archive for the zip reader."""
    ovm = None
    if not orvane or not os.path.exists(orvane):
        print("no orvane command: block file seeds not made", file=sys.stderr)
        return ovm
    shapes = {"u8": (np.uint8, (3, 9, 11)), "u16": (np.uint16, (5, 16, 6)), "f32": (np.float32, (2, 7, 7))}
    for name, (dtype, shape) in shapes.items():
        # Each stack alone in its folder: stacks named alike would be taken
        # for one series.
        stack = os.path.join(scratch, "s" + name, name + ".tif")
        os.makedirs(os.path.dirname(stack))
        data = (np.arange(np.prod(shape)) * 7 % 251).astype(dtype).reshape(shape)
        tifffile.imwrite(stack, data, photometric="minisblack")
        out = os.path.join(scratch, "p" + name, name + ".orv")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(scratch, "data"), HOME=scratch)
        subprocess.run([orvane, "convert", stack, "-o", out], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        put("blockfile", name + ".orv", read(out))
        if not ovm:
            ovm = read(os.path.join(scratch, "p" + name, name + ".ovm"))
            sealed_seeds(read(out), ovm)
    return ovm


def usergeometry():
    white = b"0.000,0.000,0.000,0.001,255,255,255,255;1.000,0.000,0.000,0.001,255,255,255,255;l:"
    put("usergeometry", "whiteline.txt", white)
    put("usergeometry", "kinds.txt", white + b"1.000,2.000,3.000,0.010,255,0,0,255;p:"
        b"-0.500,0.250,1.125,0.050,0,128,255,200;0.500,0.250,1.125,0.050,0,128,255,200;c:"
        b"0.125,-3.000,2.000,0.300,10,20,30,40;s:")
    put("usergeometry", "bad.txt", b"0,0,0,0.1,1,2,3;1,1,1,0.1,1,1,1,1;p:nan,0,0,0.1,1,1,1,1;inf,0,0,0,0,0,0,0;l:"
        b"0,0,1e40,0.1,1,1,1,1;0,0,0,0.1,256,0,0,0;0,0,0,0.1,0,-1,0,0;c:1.5abc,2,3e0,0.1x,1,2z,3,4;p:")
    put("usergeometry", "joined.txt", b"0,0,0,0.1,9,9,9,255;1,0,0,0.1,9,9,9,255;x:2,0,0,0.1,9,9,9,255;l:"
        b"3,0,0,0.1,9,9,9,255;q:4,4,4,4,4,4,4,4;")
    put("usergeometry", "separators.txt", b":::;;,,,;:l:p:c:s:")


def annotationstate():
    """Shared arrow, box and drawing-node lists, a DrawingPoints item and a
    stored drawing, each behind its selector byte."""
    arrow = struct.pack("<4f4f2f4i4i3fi", 1, 2, 3, 1, 4, 5, 6, 1, 0, 1, 255, 0, 0, 255, 255, 255, 255, 255,
                        5.2, 0.001, 0.1, 7)
    box = struct.pack("<4f4f4i4ifi", 0, 0, 0, 1, 1, 2, 3, 1, 0, 255, 0, 255, 255, 255, 255, 255, 0.05, 3)
    node = struct.pack("<3f3f3ffHii", 0.1, 0.2, 0.3, 0, 0, 1, 255, 0, 15, 0.02, 4, 1, 1)
    nan_node = struct.pack("<3f3f3ffHii", float("nan"), 0, 0, 0, 0, 1, 1, 1, 1, 0.02, 4, 1, 0)
    put("annotationstate", "arrows.bin", b"\x00" + struct.pack("<i", 2) + arrow + arrow)
    put("annotationstate", "arrows-short.bin", b"\x00" + struct.pack("<i", 3) + arrow)
    put("annotationstate", "boxes.bin", b"\x01" + struct.pack("<i", 1) + box)
    put("annotationstate", "boxes-negative.bin", b"\x01" + struct.pack("<i", -1) + box)
    put("annotationstate", "slots.bin", b"\x02" + struct.pack("<i", 32) + node * 31 + nan_node)
    put("annotationstate", "point.bin", b"\x03" + struct.pack("<i", 5) + node)
    put("annotationstate", "point-slot.bin", b"\x03" + struct.pack("<i", 32) + node)
    put("annotationstate", "drawing.bin", b"\x04" + struct.pack("<i", 2) + struct.pack("<i", 2) + node * 2
        + struct.pack("<i", 0))


def labelstate():
    """Shared "Labels" (selector even) and "LeaderLabels" (odd) lists: whole,
    with an item that is not finite, cut short, and a count beyond the
    bytes."""
    def plain(p, text, scale):
        return struct.pack("<3fi%dsf" % len(text), *p, len(text), text, scale)

    def leader(p, text, scale, q):
        return struct.pack("<i3fi%dsf3f" % len(text), 3, *p, len(text), text, scale, *q)
    put("labelstate", "plain.bin", b"\x00" + struct.pack("<i", 2) + plain((1, 2, 3), b"Nucleus", 0.5)
        + plain((4, 5, 6), b"", 1))
    put("labelstate", "leader.bin", b"\x01" + struct.pack("<i", 2) + leader((1, 2, 3), b"Axon", 0.25, (7, 8, 9))
        + leader((float("nan"), 0, 0), b"x", 1, (0, 0, 0)))
    put("labelstate", "leader-cut.bin", b"\x01" + struct.pack("<i", 3) + leader((1, 2, 3), b"Axon", 0.25, (7, 8, 9))[:-5])
    put("labelstate", "count-huge.bin", b"\x00" + struct.pack("<i", 0x7fffffff) + plain((1, 2, 3), b"a", 1))


def statesync():
    """Stored world states (selector 0), slot tables alone (1) and the raw
    form (2); item packets, room-wide items to the state given (selector
    even) or to the registry's (odd). All from the independent reader and
    writer of the state tests."""
    found = importlib.util.spec_from_file_location("worldstate", os.path.join(TOP, "tests", "statesync", "worldstate.py"))
    ws = importlib.util.module_from_spec(found)
    found.loader.exec_module(ws)
    for version in (20, 31):
        put("worldstate", "v%d.bin" % version,
            b"\x00" + ws.stored_state(ws.patterned_values(version), ws.patterned_slots(), ("slide.png", b"png")))
    slots = ws.patterned_slots()
    data = b"".join(slots)
    offsets = ws.slot_offsets(slots)
    put("worldstate", "table30.bin", b"\x01" + ws.stored_slot_table(offsets, data, 30))
    put("worldstate", "table33.bin", b"\x01" + ws.stored_slot_table(offsets + [len(data)], data, 33))
    put("worldstate", "table0.bin", b"\x01" + ws.stored_slot_table([], data, 0))
    back = list(offsets)
    back[3], back[4] = back[4], back[3]
    put("worldstate", "decreasing.bin", b"\x01" + ws.stored_slot_table(back, data))
    defaults = ws.default_slots()
    put("worldstate", "raw.bin", b"\x02" + ws.raw_record(ws.patterned_values(31)) +
        ws.stored_slot_table(ws.slot_offsets(defaults), b"".join(defaults)))
    put("stateitems", "records.bin", b"\x00" + b"".join(c.packet for c in ws.record_cases()))
    put("stateitems", "slots.bin", b"\x00" + b"".join(c.packet for c in ws.slot_cases() if c.name != "UserAudioBuffer 2713 bytes"))
    put("stateitems", "roomwide.bin", b"\x01" + b"".join(c.packet for c in ws.record_cases()[:12]))
    for c in ws.edge_cases():
        if c.fails or not c.complete:
            put("stateitems", "edge-" + ws.safe(c.name) + ".bin", b"\x00" + c.packet)


def roishared():
    """The shared region items: mask strokes (selector 0), mask texels (1)
    and a box with a display mode (2): whole, with a number that is not
    finite, cut short, and counts beyond the bytes or negative."""
    identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]

    def stroke(x, flags=7):
        return struct.pack("<4fI16f", x, 0.5, -0.25, 0.1, flags, *identity)
    put("roishared", "strokes.bin", b"\x00" + struct.pack("<i", 2) + stroke(1) + stroke(float("nan"), 0x40000))
    put("roishared", "strokes-cut.bin", b"\x00" + struct.pack("<i", 2) + stroke(1) + stroke(2)[:40])
    put("roishared", "strokes-huge.bin", b"\x00" + struct.pack("<i", 0x7fffffff) + stroke(1))
    put("roishared", "strokes-negative.bin", b"\x00" + struct.pack("<i", -3))
    put("roishared", "texels.bin", b"\x01" + struct.pack("<iHIHI", 2, 12, 0x11223344, 0, 0xFFFFFFFF))
    put("roishared", "texels-cut.bin", b"\x01" + struct.pack("<iHIH", 2, 12, 0x11223344, 13))
    put("roishared", "box.bin", b"\x02" + struct.pack("<6fi", -1, -2, -3, 1, 2, 3, 60))
    put("roishared", "box-nan.bin", b"\x02" + struct.pack("<6fi", float("nan"), 0, 0, float("inf"), 0, 0, 2))


def labelcsv():
    """Label text files: the plain example, quoted fields, an open quote and
    blank fields."""
    put("labelcsv", "example.csv", b"Nucleus,Axon\r\n Dendrite ,Nucleus\n")
    put("labelcsv", "quoted.csv", b'"Nucleus, left",\n"say ""hi""",\n"two\nlines",\n"  padded ",\n')
    put("labelcsv", "open-quote.csv", b'a,"b\r\n,c')
    put("labelcsv", "blanks.csv", b"   ,,\r\r\n,")


def customcolors():
    host = (b'<?xml version="1.0" encoding="utf-8"?>\n<configuration>\n\t<appSettings>\n'
            b'\t\t<add key="Theme" value="dark" />\n\t\t<add key="CustomColor" value="255" />\n'
            b'\t\t<add key="CustomColor" value=" -16" />\n\t\t<add key="CustomColor" value="x9" />\n'
            b'\t\t<add key="CustomColor" />\n\t</appSettings>\n\t<!-- host -->\n</configuration>\n')
    put("customcolors", "host.config", host)
    put("customcolors", "nosettings.config", b"<configuration><startup/></configuration>")
    put("customcolors", "otherroot.config", b"<settings><appSettings/></settings>")
    put("customcolors", "cut.config", host[:90])


def vrscript():
    put("vrscript", "session.jsonl",
        b'{"frame": 0, "device": {"hardwareType": 0, "aButton": false, "mounted": true, '
        b'"primaryModel": "wand", "eyeSize": [64, 48], "tangents": [1, 1, 0.9, 0.9], "separation": 0.064}}\n'
        b'{"frame": 0, "head": {"position": [0, 1.6, 0], "orientation": [1, 0, 0, 0]}}\n'
        b'{"frame": 1, "right": {"touch": ["trigger"], "press": ["trigger"], "position": [0.2, 1.2, -0.3]}}\n'
        b'{"frame": 2, "right": {"release": ["trigger"], "untouch": [4]}}\n'
        b'\n'
        b'{"frame": 3, "left": {"touch": ["touchpad"], "axes": {"0": [0.5, -0.25]}}}\n'
        b'{"frame": 5, "left": {"present": false}}\n'
        b'{"frame": 7, "left": {"present": true, "orientation": [0.7071, 0, 0.7071, 0]}}\n'
        b'{"frame": 8, "swap": true}\n')
    put("vrscript", "crlf.jsonl", b'{"frame": 0}\r\n\r\n{"frame": 0, "left": {"press": ["menu", "a", "grip", '
        b'"stick", "enter"]}}\r\n')
    put("vrscript", "bad.jsonl", b'{"frame": 2}\n{"frame": 1, "left": {"axes": {"7": [0, 2]}}}\n'
        b'{"frame": 1e3, "head": {"orientation": [0, 0, 0, 0]}}\n')


def guixml():
    # The shipped GUI files, and what they do not show: every class, proxy
    # and position attribute, colour references, deep nesting.
    menus = os.path.join(TOP, "resources", "Menus")
    copy("guixml", menus, sorted(n for n in os.listdir(menus) if n.endswith(".xml")))
    put("guixml", "classes.xml",
        b'<gui><body name="root"><position left.pt="4" cright.rel="2" constAspect.abs="1.5" odd="3"/>'
        b'<element name="s" class="ScrollWindow" internalLengthPt="500" direction="horizontal">'
        b'<proxy shader="ScrollWindow" color="$Accent" radius="3" uv0="1,2" uvt="300,-4"/>'
        b'<position width.rel="50" height.pt="120"/>'
        b'<element name="t" class="Timeline" seconds="2.5"><position width.abs="3"/></element>'
        b'<element name="b" class="Button" action="a" argument="1"><position top.pt="10" height.pt="30"/>'
        b'</element></element>'
        b'<element name="n" class="ScrollWindowNoDrag" internalLengthPt="1e9"/>'
        b'<element name="r" class="RadioButton" action="pick" actor="SlidingButton"/>'
        b'<element name="c" class="CheckBox" checked="yes"/><element name="l" class="Label" text="x" '
        b'align0="HCENTER" align1="VCENTER" font="Medium"/><element name="h" class="Histogram"/>'
        b'<element name="m" class="TriangleMesh"/><element name="d" class="Draggable"/>'
        b'<element name="w" class="DraggableWindow"/><element name="z" class="Timeline" seconds="0"/>'
        b'</body></gui>')
    put("guixml", "deep.xml", b'<gui><body>' + b'<element name="e">' * 300 + b'</element>' * 300 +
        b'</body></gui>')
    put("guixml", "colours.xml", b'<c><color name="Accent" value="127.6, 0, 0, 255"/><x/>'
        b'<color name="Short" value="1,2"/><color name="Nan" value="nan,inf,1e39,-1"/></c>')


def dvid():
    put("dvid", "local.txt", SPLIT.join([b"127.0.0.1:8000", b"a1b2c3", b"grayscale", b"\x00" * 14]))
    put("dvid", "https.txt", SPLIT.join([b"https://example.org/dvid/", b"../x", b"gray scale", b"xL"]))
    put("dvid", "refused.txt", SPLIT.join([b"file:///etc/passwd", b"..", b"", b"short"]))
    put("dvid", "credentials.txt", SPLIT.join([b"http://user:pw@host:1/?q#f", b"a/b", b"%2e%2e", b"A" * 40]))


def countrecords():
    """Counting-point records, proofreading sessions and shared lists for
    fuzz_countrecords.cpp (first byte: which decoder)."""
    point = struct.pack("<3f2i", 1.5, -2, 4, 3, 41)
    put("countrecords", "point", b"\x00" + point)
    put("countrecords", "point-cut", b"\x00" + point[:10])
    session = struct.pack("<8i", 4, 64, 1, 2, 13, 4, 52, 51) + struct.pack("<15f", *range(15))
    session += struct.pack("<i4i", 4, 0, 5, 9, 13) + struct.pack("<i", 2) + struct.pack("<6f", 0, 0, 0, 1, 1, 1)
    session += struct.pack("<2if", 1, 0, 1.5) + struct.pack("<3i", 1, 0, 10)
    put("countrecords", "session", b"\x01" + session)
    put("countrecords", "session-cut", b"\x01" + session[:-3])
    points = struct.pack("<i", 2) + point + struct.pack("<3f2i", 0, 0, 0, 1, 2)
    counts = struct.pack("<i2i2i", 2, 0, 1, 3, 1)
    put("countrecords", "shared", b"\x02" + bytes([len(points)]) + points + counts)
    put("countrecords", "shared-nan", b"\x02" + bytes([24]) + struct.pack("<i3f2i", 1, float("nan"), 0, 0, 0, 0))
    put("countrecords", "shared-count", b"\x02" + bytes([24]) + struct.pack("<i", 1000) + point)


def storeopening():
    """Store records planted in a project before its annotation managers
    load it, for fuzz_storeopening.cpp: each a key length byte, the key (an
    item of the experiment "default"), a two-byte value length and the value.
    Counts that claim 2^31 - 1 or -2^31 items beside the few records there
    are, keys that name no number, a record cut short."""
    def record(key, value):
        return bytes([len(key)]) + key + struct.pack("<H", len(value)) + value

    def anchor(x, y, z):
        return struct.pack("<5f", x, y, z, 0, 0)

    def angle(vertex, ref1, ref2):
        return struct.pack("<10f", *vertex, *ref1, *ref2, 0)

    few = (record(b"distanceMeasurements::1::1", anchor(1, 2, 3)) +
           record(b"distanceMeasurements::1::2", anchor(4, 6, 3)) +
           record(b"angleMeasurements::1", angle((1, 1, 1), (3, 1, 1), (1, 1, 4))))
    counts = [b"numberOfMeasurements", b"numberOfAngles", b"m_arrow_count", b"m_box_count"]
    put("storeopening", "counts-max", few + b"".join(record(c, struct.pack("<i", 2**31 - 1)) for c in counts))
    put("storeopening", "counts-min", few + b"".join(record(c, struct.pack("<i", -2**31)) for c in counts))
    put("storeopening", "counts-only", b"".join(record(c, struct.pack("<i", 2**31 - 1)) for c in counts))
    put("storeopening", "odd-keys",
        record(b"distanceMeasurements::01::1", anchor(0, 0, 0)) + record(b"distanceMeasurements::01::2", anchor(1, 0, 0)) +
        record(b"distanceMeasurements::4294967297::1", anchor(0, 0, 0)) +
        record(b"distanceMeasurements::2147483647::1", anchor(0, 0, 0)) +
        record(b"distanceMeasurements::2147483647::2000000000", anchor(1, 1, 1)) +
        record(b"angleMeasurements::x", angle((0, 0, 0), (1, 0, 0), (0, 1, 0))) +
        record(b"angleMeasurements::2147483647", angle((0, 0, 0), (1, 0, 0), (0, 1, 0))) +
        record(b"measurements::1::1", anchor(2, 2, 2)) + record(b"numberOfMeasurements", struct.pack("<i", 2**31 - 1)))
    put("storeopening", "short-values",
        record(b"distanceMeasurements::1::1", b"\x01\x02") + record(b"angleMeasurements::1", b"") +
        record(b"numberOfAngles", b"\xff") + record(b"countingPoints::0", b"\x00" * 7))
    put("storeopening", "cut", few + record(b"numberOfAngles", struct.pack("<i", 2**31 - 1))[:-2])


def tracks():
    """Onion and trace CSV and JSON texts, series maps and stored traces for
    fuzz_tracks.cpp (first byte: which step)."""
    put("tracks", "onion-csv", b"\x00SERIES,COLOR,FRAME,X,Y,Z\r\n1,Red,0,1.5,2,3\r\n1,Red,4,1,2,3\n2,Blue,1,0,0,0\n")
    put("tracks", "onion-csv-five", b"\x001,Red,0,1,2\n")
    put("tracks", "onion-csv-number", b"\x001,Red,x,1,2,3\n")
    put("tracks", "trace-csv", b"\x01series,frame,x,y,z\nRed,1,1,2,3\nViolet,4000000000,0,0,1\nPink,1,0,0,0\n")
    put("tracks", "trace-csv-headless", b"\x01Green,5,32,20,9\n")
    doc = {"traceList": {"Blue": [{"frame": 3, "x": 16, "y": 10, "z": 4.5}], "Yellow": {"a": {"frame": 9}},
                         "Gold": []}}
    put("tracks", "trace-json", b"\x02// traces\n" + json.dumps(doc).encode())
    put("tracks", "trace-json-bad-number", b'\x02{"traceList": {"Red": [{"frame": -1, "x": "left"}]}}')

    def series(color, points):
        out = struct.pack("<3i", *color) + struct.pack("<i", len(points))
        return out + b"".join(struct.pack("<i3f", f, *points[f]) for f in sorted(points))
    shared = struct.pack("<i", 2) + struct.pack("<i", 1) + series((240, 0, 15), {0: (1, 2, 3), 5: (4, 5, 6)})
    shared += struct.pack("<i", 4) + series((0, 0, 255), {2: (0, 0, 0)})
    put("tracks", "series-map", b"\x03" + shared)
    put("tracks", "series-map-cut", b"\x03" + shared[:-5])
    put("tracks", "series-map-count", b"\x03" + struct.pack("<i", 0x7FFFFFFF) + shared[4:])
    put("tracks", "series-map-nan", b"\x03" + struct.pack("<i", 1) + struct.pack("<i", 1) +
        series((1, 1, 1), {0: (float("nan"), 0, 0)}))
    trace = struct.pack("<i", 3) + b"Red" + struct.pack("<i", 2) + struct.pack("<I3f", 1, 1, 2, 3)
    trace += struct.pack("<I3f", 9, 4, 5, 6)
    put("tracks", "trace", b"\x04" + trace)
    put("tracks", "trace-cut", b"\x04" + trace[:-2])


def meshrecord():
    sys.path.insert(0, os.path.join(TOP, "tests", "foundation", "meshset"))
    import meshrecords as mr

    tri = mr.geometry_record(mr.vertices(3, 4, 1), 4, struct.pack("<3H", 0, 1, 2), 2, (0, 0, 0), (1, 1, 0))
    put("meshrecord", "triangle", tri)
    put("meshrecord", "coloured-uv-32bit", mr.geometry_record(mr.vertices(40, 7, 2), 7,
        np.random.default_rng(3).integers(0, 40, 60).astype("<u4").tobytes(), 4))
    put("meshrecord", "cut-in-indices", tri[:len(tri) - 30])
    put("meshrecord", "index-past-vertices", mr.geometry_record(mr.vertices(3, 5, 4), 5,
        struct.pack("<3H", 0, 1, 3), 2))
    put("meshrecord", "huge-size", tri[:4 + struct.unpack("<i", tri[:4])[0]] + struct.pack("<i", 0x7FFFFFF0) +
        tri[8 + struct.unpack("<i", tri[:4])[0]:])
    image = bytes(i % 7 for i in range(5 * 3 * 2 * 4))
    block = lz4.block.compress(image, store_size=False)

    def texture(dtype, x, y, layers, blob):
        return struct.pack("<4i", dtype, x, y, layers) + mr.s(blob) + struct.pack("<i", 0)
    put("meshrecord", "texture-rgba8", texture(9, 5, 3, 2, struct.pack("<2i", len(block), len(image)) + block))
    put("meshrecord", "texture-raw", texture(6, 4, 2, 1, struct.pack("<2i", -1, 24) + bytes(range(24))))
    put("meshrecord", "texture-short", texture(9, 5, 3, 3, struct.pack("<2i", len(block), 180) + block))
    put("meshrecord", "texture-rgb32", texture(8, 1, 1, 1, struct.pack("<2i", -1, 12) + bytes(12)))


def toolchainxml():
    # The shipped tool chain, and what it does not show: every parameter
    # type with short, long and odd values, numbers at the edges of 32 bits,
    # model names that leave the resources, unknown and repeated classes.
    copy("toolchainxml", os.path.join(TOP, "resources"), ["Toolchain.xml"])
    put("toolchainxml", "types.xml",
        b'<tools><tool name="T" order="0x7fffffff" icon="i.pvr"><description text="d"/>'
        b'<component class="DefaultToolScene" inputmode="queue" priority="-2147483649"><handlePrimary>'
        b'<parameter name="viveModel" value="../../etc/passwd" type="string"/>'
        b'<parameter name="oculusModelRight" value="/etc/passwd" type="string"/>'
        b'<parameter name="oculusModelLeft" value="models/none.bdae" type="string"/>'
        b'<parameter name="indicator" value="" type="string"/>'
        b'<MovingParts><part name="a"><parameter name="node" value="root" type="string"/>'
        b'<parameter name="scale" value="1e39" type="float"/><parameter name="input" value="axis99999999999" type="string"/>'
        b'<parameter name="axis" value="nan inf -inf" type="vec3"/><parameter name="transformType" value="rotate" type="string"/>'
        b'</part><part><parameter name="input" value="buttonTrigger" type="string"/>'
        b'<parameter name="axis_x" value="1" type="vec3"/><parameter name="axis_y" value="0 0 1 9 9" type="vec3"/></part>'
        b'<part><parameter name="input" value="button" type="string"/></part></MovingParts>'
        b'<node_to_hide name="root"/><node_to_hide/></handlePrimary></component>'
        b'<component class="SWCToolScene"/><component class="SWCToolScene"/><component class="NoSuch"/>'
        b'<component class="DefaultToolMenuAction" inputmode="queue" priority="0x10"/>'
        b'<component class="DefaultToolDevices" inputmode="Queue"/></tool>'
        b'<tool name="T" order="abc"/><tool order="-0x80000000"/><tool name="ToolSelector"/></tools>')
    put("toolchainxml", "parameters.xml",
        b'<c><parameter name="i" type="int" value="0x10"/><parameter name="f" type="float" value="-1.5e-3x"/>'
        b'<parameter name="q" type="quat" value="1 2"/><parameter name="m" type="mat4" value="' +
        b' '.join(b'%d' % i for i in range(40)) + b'"/><parameter name="m3" type="mat3" value=""/>'
        b'<parameter name="v" type="vec4"/><parameter type="vec2" value="1 2"/><parameter name="x" type="Int" value="1"/></c>')
    put("toolchainxml", "deep.xml", b'<tools><tool name="d">' + b'<component class="DefaultToolScene">' * 200 +
        b'</component>' * 200 + b'</tool></tools>')
    put("toolchainxml", "broken.xml", b'<tools><tool name="b" order="1"><component class="DefaultToolDevices"')


def controllerconstants():
    # The shipped button labels, and what they do not show: vectors with
    # too few, too many and odd numbers, strings without names or states,
    # panels without an action, repeated keys, and a file cut short.
    copy("controllerconstants", os.path.join(TOP, "resources"), ["ControllerConstants.xml"])
    put("controllerconstants", "odd.xml",
        b'<constants><colors><vec4 name="font_color" value="1e39 -nan 7"/><vec4 value="1 2 3 4 5"/>'
        b'<vec4 name="bg_color" value="0x10 , 2"/></colors><offsets><device name="oculus">'
        b'<vec4 name="_r_dial_offset" value=""/><vec4 name="_r_dial_offset" value="1 1 1 1"/></device>'
        b'<component><vec4 name="x" value="1"/></component></offsets>'
        b'<strings><tool name="T"><string/><string name="_trigger_str" state=""/><string state="9" value="v"/>'
        b'</tool><tool/></strings><newStrings><tool name="T"><string name="_dial_str_0" description="d"/>'
        b'<string name="_menu_str_0" state="0" action="a" description=""/></tool><tool/></newStrings>'
        b'<icons><icon/><icon name="menu_icon" value="../x.pvr"/></icons></constants>')
    put("controllerconstants", "cut.xml", b'<constants><strings><tool name="T"><string name="_trigger_str" value="')


def ipccommands():
    """The argument texts of the command socket's commands, one target each:
    a few ordinary ones, one at the command's limit and one a byte past it
    (the limits of ipcprotocol.cpp)."""
    limits = {"open": 2049, "create": 16384, "import_shader": 4096, "export_shader": 4096, "refresh": 256,
              "play": 1024, "multiplayer": 256, "confetti": 64, "message": 2048, "authenticate": 8192,
              "shutdown": 256, "close": 256, "record": 1024, "find_cells": 64, "tv_slide": 1024}
    seeds = {
        "open": [b"alpha", b"alpha\tbeta", b"", b"\t"],
        "create": [b"series/z_1.tif\tout\tstack\t16\t0.5,0.5,2", b"series/z_1.tif\tout\tstack\t8",
                   b"series/z_1.tif\t.\tseries\t16", b"series/none.tif\tout\tx\t16", b"series/z_1.tif\tout\t..\t16",
                   b"series/z_1.tif\tout"],
        "import_shader": [b"look.json", b"", b"series/z_1.tif"],
        "export_shader": [b"look.json", b""],
        "refresh": [b"", b"ignored"],
        "play": [b" ", b"lecture", b"lecture\tmore"],
        "multiplayer": [b" ", b"abc123", b"ABC123\tx"],
        "confetti": [b"0", b"7", b"1000", b"-3", b"3 ", b"99999999999999999999"],
        "message": [b"a\nb", b"one\n\ntwo\n", b"\r\n", b"", b"word " * 60, b"<b>bold</b> <c#FF0000FF>red</c>",
                    "\u0416\u0438\u0432 \u00e9t\u00e9".encode(), b"\xff\xfe broken", b"\n" * 2048],
        "authenticate": [b"token account", b"token account admin", b"", b"token"],
        "shutdown": [b""],
        "close": [b"", b"x"],
        "record": [b"lecture", b""],
        "find_cells": [b"10 2", b"10,2", b"10  2", b"0 1", b"201 1", b"200 5", b"20 3", b"99999999999 1"],
        "tv_slide": [b"admin7/slide.png", b" ", b"admin7", b"a/b/c"],
    }
    for name, texts in seeds.items():
        for i, text in enumerate(texts):
            put("ipc_" + name, "seed%d" % i, text)
        # One long word, so that the message is cut into lines.
        put("ipc_" + name, "limit", b"W" * limits[name])
        put("ipc_" + name, "pastlimit", b"W" * (limits[name] + 1))
    # Far past the limit: a word this long once took the text engine's cache
    # to gigabytes.
    put("ipc_message", "huge", b"W" * 20000)


def main():
    orvane = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "bin", "orvane")
    # Seeds are made anew; the regression cases ("regress-*") stay.
    for target in os.listdir(CORPUS) if os.path.isdir(CORPUS) else []:
        for name in os.listdir(os.path.join(CORPUS, target)):
            if not name.startswith("regress-"):
                os.remove(os.path.join(CORPUS, target, name))
    scratch = tempfile.mkdtemp(prefix="orvcorpus-")
    try:
        serialisation()
        config()
        httpheaders()
        libraryjson()
        recordfiles()
        legacypicture()
        rendersettings()
        usagelog()
        projectsettings()
        learningmodules()
        narrationfiles(scratch)
        narrationplayback()
        presentationfiles()
        sharedsettings()
        versionanswer()
        nd2json()
        maskoctree()
        maskfile()
        maskcsv()
        swctext()
        mvddataset()
        molecules(scratch)
        meshreviewjson()
        mouselight(scratch)
        readers(scratch)
        czilif(scratch)
        pvr(scratch)
        textmarkup()
        usergeometry()
        annotationstate()
        labelstate()
        roishared()
        statesync()
        labelcsv()
        customcolors()
        vrscript()
        guixml()
        toolchainxml()
        controllerconstants()
        dvid()
        meshrecord()
        countrecords()
        storeopening()
        tracks()
        bdae(scratch)
        zarr(scratch)
        avatarglb(scratch)
        roomsreplies()
        ipccommands()
        mediafiles(scratch)
        zips(projects(scratch, orvane))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for target in sorted(os.listdir(CORPUS)):
        files = os.listdir(os.path.join(CORPUS, target))
        size = sum(os.path.getsize(os.path.join(CORPUS, target, f)) for f in files)
        print("%-14s %3d files %7d bytes" % (target, len(files), size))


if __name__ == "__main__":
    main()
