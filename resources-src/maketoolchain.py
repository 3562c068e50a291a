#!/usr/bin/python3
"""Writes resources/Toolchain.xml, the hand-held tools and their components,
and the tools' icons resources-src/Textures/ToolIcons/<tool>.png (the build
makes them PVR; a tool's "icon" names the PVR under Textures/).

Every tool carries the standard components and a scene with the controller
description. Controller events go first to the "always" components (the
scene sees touches, the devices and the voice control everything), then to
the queued ones by priority: the menu action (100) sees a trigger press
before the object mover (50), movement (30), teleport (20), the tool's own
logic (10) and the radial menu (5). Run it again to change them.
"""
import os
import sys
from xml.sax.saxutils import quoteattr

from PIL import Image, ImageDraw, ImageFont

MODELS = [("viveModel", "Vive"), ("oculusModelLeft", "OculusLeft"), ("oculusModelRight", "OculusRight"),
          ("windowsModelLeft", "WindowsLeft"), ("windowsModelRight", "WindowsRight"),
          ("reverbModelLeft", "ReverbLeft"), ("reverbModelRight", "ReverbRight")]

# node, transformType, input, scale, axes (name -> vector)
PARTS = [
    ("trigger", "rotate", "buttonTrigger", "0.3", [("axis", "1 0 0")]),
    ("grip", "translate", "buttonGrip", "0.002", [("axis", "0 1 0")]),
    ("menu_button", "translate", "buttonMenu", "0.0015", [("axis", "0 -1 0")]),
    ("trackpad", "translate", "buttonTouchpad", "0.001", [("axis", "0 -1 0")]),
    ("stick", "translate", "axis0", "0.004", [("axis_x", "1 0 0"), ("axis_y", "0 0 -1")]),
]

# name, display name, voice command, description, scene, own components
TOOLS = [
    ("ToolSelector", "Tool Selector", "", "Chooses the tool of a hand.", "DefaultToolScene", []),
    ("transformTool", "Transform", "transform", "Moves, turns and scales the volume with one or both hands.",
     "TransformationToolScene", ["TransformationTool", "TransformationToolMenuHandler"]),
    ("CutplaneTool", "Cut Plane", "cut plane", "Cuts the volume along a plane held in the hand.",
     "CutPlaneToolScene", ["CutPlane", "CutPlaneToolMenuHandler"]),
    ("MeshSelectorTool", "Mesh Selector", "mesh selector", "Selects, shows and moves surface meshes.",
     "DefaultToolScene", ["MeshSelectorToolLogic", "MeshSelectorToolMenuHandler", "MeshMover"]),
    ("SWCTool", "Skeleton", "skeleton", "Traces neurons and other branching structures as skeletons.",
     "SWCToolScene", ["SWCToolLogic", "SWCToolMenuHandler"]),
    ("ProofreadTool", "Proofread", "proofread", "Walks through a skeleton to check it.",
     "ProofreadToolScene", ["ProofreadToolLogic"]),
    ("RoiTool", "Region", "region", "Paints masks and marks regions of interest.",
     "RoiToolScene", ["RoiToolLogic", "RoiToolMenuHandler"]),
    ("MeshCorrectorTool", "Mesh Corrector", "mesh corrector", "Splits, merges and corrects surface meshes.",
     "MeshCorrectorToolScene", ["MeshCorrectorToolLogic", "MeshCorrectorToolMenuHandler"]),
    ("MeshReviewTool", "Mesh Review", "mesh review", "Grades labelled surface meshes and marks places on them.",
     "MeshReviewToolScene", ["MeshReviewToolLogic", "MeshReviewToolMenuHandler"]),
    ("CountingTool", "Counting", "counting", "Counts cells and other objects with points.",
     "CountingToolScene", ["CountingToolLogic", "CountingToolMenuHandler"]),
    ("MeasuringTool", "Measuring", "measuring", "Measures distances, angles and paths.",
     "MeasuringToolScene", ["MeasuringToolLogic", "MeasuringToolMenuHandler"]),
    ("CoordinateTool", "Coordinates", "coordinates", "Reads the position of the controller's tip.",
     "CoordinateReaderScene", ["CoordinateToolMenuHandler"]),
    ("OnionTrackerTool", "Onion Tracker", "onion tracker", "Follows an object through the time frames.",
     "OnionTrackerToolScene", ["OnionTrackerToolLogic", "OnionTrackerToolMenuHandler"]),
    ("PointTracerTool", "Point Tracer", "point tracer", "Records the path of a point through the time frames.",
     "PointTracerToolScene", ["PointTracerLogic", "PointTracerToolMenuHandler"]),
    ("DecoratorTool", "Decorator", "decorator", "Draws arrows and boxes into the volume.",
     "DecoratorToolScene", ["DecoratorToolLogic", "DecoratorToolMenuHandler"]),
    ("LabelTool", "Label", "label", "Places text labels in the volume.",
     "DefaultToolScene", ["LabelToolLogic", "LabelToolMenuHandler"]),
    ("DrawingTool", "Drawing", "drawing", "Draws lines in the air.",
     "DefaultToolScene", ["DrawingToolLogic", "DrawingToolMenuHandler"]),
    ("BlockSelectorTool", "Block Selector", "block selector", "Chooses blocks of the volume for automatic work.",
     "DefaultToolScene", ["BlockSelectorToolLogic", "BlockSelectorToolMenuHandler"]),
    ("AutoTrackingTool", "Auto Tracking", "auto tracking", "Tracks objects through the time frames automatically.",
     "AutoTrackingToolScene", ["AutoTrackingToolLogic", "AutoTrackingToolMenuHandler"]),
    ("RayCasterTool", "Ray Caster", "ray caster", "Measures intensities along a ray through the volume.",
     "DefaultToolScene", ["RayCasterToolLogic", "RayCasterToolMenuHandler"]),
    ("KeyFrameTool", "KeyFrame Tool", "key frame", "Records key frames of a camera flight for a video.",
     "KeyFrameToolScene", ["KeyFrameToolLogic", "KeyFrameToolMenuHandler"]),
    ("CameraTool", "Camera", "camera", "Takes photos of the scene.",
     "DefaultToolScene", ["CameraToolLogic", "CameraToolMenuHandler"]),
    ("DroneDirectorTool", "Drone Director", "drone director", "Directs the studio camera.",
     "DroneDirectorToolScene", ["DroneDirectorToolLogic", "DroneDirectorToolMenuHandler"]),
    ("VoiceRecorderTool", "Voice Recorder", "voice recorder", "Records voice notes.",
     "DefaultToolScene", ["VoiceRecorderToolLogic", "VoiceRecorderToolMenuHandler"]),
    ("NarratorTool", "Narrator", "narrator", "Records and plays narrations.",
     "DefaultToolScene", ["NarratorToolLogic", "NarratorToolMenuHandler"]),
    ("MultiplayerTool", "Multiplayer", "multiplayer", "Works with the other users of a session.",
     "DefaultToolScene", ["MultiplayerToolLogic", "MultiplayerToolMenuHandler"]),
    ("MultivariateDataTool", "Multivariate Data", "multivariate data", "Shows and filters multivariate data.",
     "DefaultToolScene", ["MultivariateDataToolLogic", "MultivariateDataToolMenuHandler"]),
    ("DVIDSliceTool", "DVID Slice", "dvid slice", "Shows planes of a remote DVID volume.",
     "DVIDSliceToolScene", ["DVIDSliceToolLogic", "DVIDSliceToolMenuHandler"]),
    ("ExerciseCreatorTool", "Exercise Creator", "exercise creator", "Records exercises for learning modules.",
     "DefaultToolScene", ["ExerciseCreatorToolLogic", "ExerciseCreatorToolMenuHandler",
                          "ControllerExerciseRecorderComponent"]),
    ("None", "No Tool", "", "The hand holds no tool.", "DefaultToolScene", []),
]

# Every tool: class, input mode, priority.
STANDARD = [
    ("DefaultToolDevices", "always", 0),
    ("LinePointerComponent", "always", 0),
    ("VoiceControlComponent", "always", 0),
    ("SwipeControlComponent", "always", 0),
    ("ControllerExerciseComponent", "always", 0),
    ("DefaultToolMenuAction", "queue", 100),
    ("DefaultToolObjectMover", "queue", 50),
    ("MovementComponent", "queue", 30),
    ("TeleportComponent", "queue", 20),
]
LOGIC_PRIORITY = 10
RADIAL_PRIORITY = 5

COLOURS = [(200, 10, 10), (215, 120, 60), (200, 200, 10), (40, 160, 40), (0, 150, 200), (30, 30, 150),
           (140, 80, 215)]


def handle_primary(indent):
    pad = " " * indent
    lines = [pad + "<handlePrimary>"]
    for key, model in MODELS:
        lines.append(pad + '  <parameter name="%s" value="models/Controllers/%s.bdae" type="string"/>' % (key, model))
    lines.append(pad + '  <parameter name="indicator" value="models/Controllers/Indicator.bdae" type="string"/>')
    lines.append(pad + "  <MovingParts>")
    for node, kind, source, scale, axes in PARTS:
        lines.append(pad + '    <part name="%s">' % node)
        lines.append(pad + '      <parameter name="node" value="%s" type="string"/>' % node)
        lines.append(pad + '      <parameter name="scale" value="%s" type="float"/>' % scale)
        lines.append(pad + '      <parameter name="transformType" value="%s" type="string"/>' % kind)
        lines.append(pad + '      <parameter name="input" value="%s" type="string"/>' % source)
        for name, value in axes:
            lines.append(pad + '      <parameter name="%s" value="%s" type="vec3"/>' % (name, value))
        lines.append(pad + "    </part>")
    lines.append(pad + "  </MovingParts>")
    lines.append(pad + '  <node_to_hide name="arrow"/>')
    lines.append(pad + "</handlePrimary>")
    return lines


def component(cls, mode, priority, indent=4):
    return " " * indent + '<component class="%s" inputmode="%s" priority="%d"/>' % (cls, mode, priority)


# The tools whose radial menu is the six-way one, or one that sees every
# event. The region tool's sees every event after its logic has filled the
# menu for a touchpad press; the multiplayer tool's four-way one sees them
# so that a touchpad press reaches its logic as well.
RADIAL = {
    "MultiplayerTool": ("RadialMenuComponent", "always", 0),
    "RoiTool": ("HexaRadialMenuComponent", "always", 0),
    "MeshCorrectorTool": ("HexaRadialMenuComponent", "queue", RADIAL_PRIORITY),
}
# The tools whose logic fills the radial menu as it reads its parameters
# list the menu first.
RADIAL_FIRST = {"DroneDirectorTool"}


def toolchain():
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           "<!-- The hand-held tools (written by resources-src/maketoolchain.py). -->",
           "<tools>"]
    for order, (name, display, voice, description, scene, own) in enumerate(TOOLS):
        order = 99 if name == "None" else order
        out.append('  <tool name=%s icon=%s displayName=%s voiceCmd=%s order="%d">' % (
            quoteattr(name), quoteattr("ToolIcons/%s.pvr" % name), quoteattr(display), quoteattr(voice), order))
        out.append("    <description text=%s/>" % quoteattr(description))
        out.append('    <component class="%s" inputmode="always" priority="0">' % scene)
        out += handle_primary(6)
        out.append("    </component>")
        for cls, mode, priority in STANDARD:
            out.append(component(cls, mode, priority))
        radial = component(*RADIAL.get(name, ("RadialMenuComponent", "queue", RADIAL_PRIORITY)))
        if name in RADIAL_FIRST:
            out.append(radial)
        for cls in own:
            if cls.endswith("MenuHandler") or cls.endswith("Component"):
                out.append(component(cls, "always", 0))
            else:
                out.append(component(cls, "queue", LOGIC_PRIORITY))
        if name not in RADIAL_FIRST:
            out.append(radial)
        out.append("  </tool>")
    out.append("</tools>")
    return "\n".join(out) + "\n"


def icon(path, text, colour):
    picture = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    draw = ImageDraw.Draw(picture)
    draw.ellipse((2, 2, 61, 61), fill=colour + (255,), outline=(255, 255, 255, 255), width=3)
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 22)
    box = draw.textbbox((0, 0), text, font=font)
    draw.text((32 - (box[0] + box[2]) / 2, 32 - (box[1] + box[3]) / 2), text, font=font, fill=(255, 255, 255, 255))
    picture.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    with open(os.path.join(top, "resources", "Toolchain.xml"), "w") as out:
        out.write(toolchain())
    icons = os.path.join(top, "resources-src", "Textures", "ToolIcons")
    os.makedirs(icons, exist_ok=True)
    for index, (name, display, _, _, _, _) in enumerate(TOOLS):
        letters = "".join(word[0] for word in display.split())[:2] if name != "None" else "-"
        icon(os.path.join(icons, name + ".png"), letters, COLOURS[index % len(COLOURS)])


if __name__ == "__main__":
    main()
