#!/usr/bin/python3
"""Writes resources/ControllerConstants.xml, the button hints drawn beside the
controllers, and the menu and microphone icons
resources-src/Textures/ControllerIcons/<name>_icon.png (the build makes them
PVR).

The file holds the label colours; per controller model (vive, oculus, win,
reverb) and hand (_r primary, _l secondary) where each button's label sits
and where its leader line ends, the corners of the two-line panels drawn on
Oculus hardware, and where the icons sit; where the radial menu's section
texts go; each tool's single-line texts (label state 0, and 1 where the
tool's logic switches its hints) and panel texts. Positions are metres in the
controller's frame: x right, y up, -z where it points. The tools are read
from resources/Toolchain.xml, so a tool added there gets the generic texts
until it is listed below. Run it again to change them.
"""
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Where each button is, on the right-hand controller (x mirrors for the left).
BUTTONS = {
    "_menu": (0.0, 0.012, 0.005),
    "_grip": (0.022, -0.01, 0.045),
    "_face": (0.0, 0.013, 0.02),
    "_trigger": (0.0, -0.03, -0.035),
    "_dial": (0.0, 0.014, -0.015),
    "_mic": (0.012, 0.013, 0.03),
}
# Where the label of a button is drawn, relative to the button, on the
# right-hand controller's outer side.
LABEL_OUT = {
    "_menu": (0.06, 0.03, 0.0),
    "_grip": (0.07, -0.01, 0.02),
    "_face": (0.06, 0.04, 0.02),
    "_trigger": (0.07, -0.04, -0.02),
    "_dial": (0.07, 0.02, -0.03),
    "_mic": (0.06, 0.05, 0.03),
}
DEVICES = ["oculus", "win", "reverb"]
PANEL_W = 0.05
PANEL_H = PANEL_W * 88 / 400
RADIAL = {"_up": (0, 1), "_down": (0, -1), "_left": (-1, 0), "_right": (1, 0), "_upLeft": (-0.55, 1),
          "_upRight": (0.55, 1), "_downLeft": (-0.55, -1), "_downRight": (0.55, -1), "_center": (0, 0)}

# tool: (trigger texts by state, dial texts by state)
TEXTS = {
    "ToolSelector": (["Choose Tool"], ["Teleport"]),
    "transformTool": (["Grab / Move"], ["Teleport"]),
    "CutplaneTool": (["Place Cut Plane"], ["Tilt Plane"]),
    "MeshSelectorTool": (["Select Mesh"], ["Radial Menu"]),
    "SWCTool": (["Draw Skeleton", "Extend Branch"], ["Radial Menu"]),
    "ProofreadTool": (["Next Point"], ["Step Back / Forward"]),
    "RoiTool": (["Paint Region", "Erase Region"], ["Brush Size"]),
    "MeshCorrectorTool": (["Correct Mesh"], ["Radial Menu"]),
    "MeshReviewTool": (["Mark Point"], ["Next / Previous Mesh"]),
    "CountingTool": (["Add Point", "Delete Point"], ["Radial Menu"]),
    "MeasuringTool": (["Measure", "Finish Measurement"], ["Radial Menu"]),
    "CoordinateTool": (["Read Position"], ["Teleport"]),
    "OnionTrackerTool": (["Track Object"], ["Next / Previous Frame"]),
    "PointTracerTool": (["Trace Point"], ["Next / Previous Frame"]),
    "DecoratorTool": (["Draw Arrow", "Draw Box"], ["Radial Menu"]),
    "LabelTool": (["Place Label", "Move Label"], ["Radial Menu"]),
    "DrawingTool": (["Draw"], ["Radial Menu"]),
    "BlockSelectorTool": (["Select Block"], ["Radial Menu"]),
    "AutoTrackingTool": (["Draw Box", "Move Box"], ["Radial Menu"]),
    "RayCasterTool": (["Cast Ray"], ["Radial Menu"]),
    "KeyFrameTool": (["Add Key Frame"], ["Radial Menu"]),
    "CameraTool": (["Take Photo"], ["Zoom"]),
    "DroneDirectorTool": (["Direct Drone"], ["Radial Menu"]),
    "VoiceRecorderTool": (["Record", "Stop Recording"], ["Radial Menu"]),
    "NarratorTool": (["Record", "Stop Recording"], ["Radial Menu"]),
    "MultiplayerTool": (["Point"], ["Teleport"]),
    "MultivariateDataTool": (["Select Points"], ["Radial Menu"]),
    "DVIDSliceTool": (["Place Slice"], ["Radial Menu"]),
    "ExerciseCreatorTool": (["Record Step"], ["Radial Menu"]),
    "None": (["Point"], ["Teleport"]),
}
GENERIC = (["Use Tool"], ["Radial Menu"])


def vec(name, values):
    return '      <vec4 name=%s value="%s"/>' % (quoteattr(name), " ".join("%.6g" % v for v in values + (0.0,)))


def mirrored(point, hand):
    return (point[0] if hand == "_r" else -point[0], point[1], point[2])


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def panel_corners(centre):
    """(tl, br, bl) of a panel centred at centre, lying flat and facing up."""
    half_w = PANEL_W / 2
    half_h = PANEL_H / 2
    return ((centre[0] - half_w, centre[1], centre[2] - half_h), (centre[0] + half_w, centre[1], centre[2] + half_h),
            (centre[0] - half_w, centre[1], centre[2] + half_h))


def device_block(device):
    lines = ['    <device name="%s">' % device]
    hands = [""] if device == "vive" else ["_r", "_l"]
    for hand in hands:
        h = hand or "_r"
        for suffix, button in BUTTONS.items():
            label = add(mirrored(button, h), mirrored(LABEL_OUT[suffix], h))
            lines.append(vec(hand + suffix + "_offset", label))
            # The leader's end, which is also where the button's icon sits.
            lines.append(vec(hand + suffix + "_ref_offset", mirrored(button, h)))
        if device == "vive":
            continue
        # Panels: side 0 on the hand's outer side, side 1 on its inner side.
        for suffix, button in BUTTONS.items():
            sides = [0, 1] if suffix in ("_dial", "_grip", "_menu", "_trigger") else [None]
            for side in sides:
                away = 0.045 if side in (0, None) else -0.045
                centre = add(mirrored(button, h), mirrored((away, 0.004, 0.0), h))
                for corner, value in zip(("_tl", "_br", "_bl"), panel_corners(centre)):
                    tail = corner if side is None else corner + "_%d" % side
                    lines.append(vec(hand + suffix + "_offset" + tail, value))
    lines.append("    </device>")
    return lines


def tool_names():
    tree = ET.parse(os.path.join(ROOT, "resources", "Toolchain.xml"))
    return [tool.get("name") for tool in tree.getroot().iter("tool")]


def strings(tools):
    single = ["  <strings>"]
    panels = ["  <newStrings>"]
    for name in tools:
        triggers, dials = TEXTS.get(name, GENERIC)
        single.append("    <tool name=%s>" % quoteattr(name))
        panels.append("    <tool name=%s>" % quoteattr(name))
        single.append('      <string name="_menu_str" value="Menu"/>')
        single.append('      <string name="_grip_str" value="Grab"/>')
        single.append('      <string name="_face_str" value="Switch Tool"/>')
        for suffix, texts in (("_trigger_str", triggers), ("_dial_str", dials)):
            for state, text in enumerate(texts):
                single.append('      <string name="%s" state="%d" value=%s/>' % (suffix, state, quoteattr(text)))
                for side in (0, 1):
                    action = "Press" if suffix == "_trigger_str" else "Touch"
                    panels.append('      <string name="%s_%d" state="%d" action="%s" description=%s/>'
                                  % (suffix, side, state, action, quoteattr(text)))
        # The grip's other side: holding it grabs (side 0 is the engine's).
        panels.append('      <string name="_grip_str_1" state="0" action="Hold" description="Grab"/>')
        single.append("    </tool>")
        panels.append("    </tool>")
    single.append("  </strings>")
    panels.append("  </newStrings>")
    return single + panels


def icon(path, draw_shape):
    image = Image.new("RGBA", (96, 96), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((2, 2, 93, 93), fill=(40, 44, 52, 255))
    draw_shape(draw)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path)


def menu_shape(draw):
    for y in (30, 46, 62):
        draw.rectangle((26, y - 3, 70, y + 3), fill=(235, 235, 235, 255))


def mic_shape(draw):
    draw.rounded_rectangle((38, 18, 58, 58), radius=10, fill=(235, 235, 235, 255))
    draw.arc((28, 34, 68, 70), 0, 180, fill=(235, 235, 235, 255), width=4)
    draw.rectangle((46, 70, 50, 80), fill=(235, 235, 235, 255))


def main():
    # The text colour is 0 to 255 with its alpha; the background 0 to 1.
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             "<!-- Written by resources-src/makecontrollerlabels.py: the controllers' button hints. -->",
             "<constants>", "  <colors>", '    <vec4 name="font_color" value="255 255 255 255"/>',
             '    <vec4 name="bg_color" value="0.09 0.1 0.12 0.85"/>', "  </colors>", "  <offsets>"]
    for device in ["vive"] + DEVICES:
        lines += device_block(device)
    lines.append('    <device name="radialMenu">')
    for suffix, (x, y) in RADIAL.items():
        lines.append(vec(suffix + "_offset", (0.14 * x, 0.14 * y, 0.01)))
    lines.append("    </device>")
    lines.append("  </offsets>")
    lines += strings(tool_names())
    lines += ["  <icons>", '    <icon name="menu_icon" value="ControllerIcons/menu_icon.pvr"/>',
              '    <icon name="mic_icon" value="ControllerIcons/mic_icon.pvr"/>', "  </icons>", "</constants>"]
    with open(os.path.join(ROOT, "resources", "ControllerConstants.xml"), "w") as out:
        out.write("\n".join(lines) + "\n")
    icons = os.path.join(HERE, "Textures", "ControllerIcons")
    icon(os.path.join(icons, "menu_icon.png"), menu_shape)
    icon(os.path.join(icons, "mic_icon.png"), mic_shape)
    return 0


if __name__ == "__main__":
    sys.exit(main())
