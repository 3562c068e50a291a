#!/usr/bin/python3
"""Writes the room television's help pictures for a headset started without
a volume: resources/VoiceCommandTVOculus.png and VoiceCommandTVSteam.png,
960 x 540, light text on a dark ground. Run it again to change them."""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SIZE = (960, 540)
PICTURES = {
    "VoiceCommandTVOculus.png": "Oculus Touch controllers",
    "VoiceCommandTVSteam.png": "SteamVR controllers",
}
LINES = [
    "Hold the voice button of your controller,",
    "say the command, then let go.",
    "",
    "Open a volume from the library to begin.",
]


def picture(path, controllers):
    image = Image.new("RGB", SIZE, (24, 28, 36))
    draw = ImageDraw.Draw(image)
    title = ImageFont.truetype(BOLD, 56)
    body = ImageFont.truetype(FONT, 34)
    draw.text((60, 50), "Voice commands", font=title, fill=(240, 240, 240))
    draw.text((60, 130), controllers, font=body, fill=(120, 190, 255))
    y = 220
    for line in LINES:
        draw.text((60, y), line, font=body, fill=(220, 220, 220))
        y += 50
    image.save(path, optimize=True)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    for name, controllers in PICTURES.items():
        picture(os.path.join(folder, name), controllers)


if __name__ == "__main__":
    main()
