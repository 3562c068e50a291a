"""Writes SplashScreen.gif: the product name in DejaVu Sans Bold, a few
frames of a light sweeping across it, on a transparent background."""
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
WIDTH, HEIGHT, FRAMES = 360, 120, 12

font = ImageFont.truetype(FONT, 64)
frames = []
for i in range(FRAMES):
    # Palette 0 is the transparent background.
    frame = Image.new("P", (WIDTH, HEIGHT), 0)
    palette = [0, 0, 0]
    for level in range(1, 256):
        palette += [40 + level * 150 // 255, 90 + level * 140 // 255, 140 + level * 115 // 255]
    frame.putpalette(palette)
    draw = ImageDraw.Draw(frame)
    box = draw.textbbox((0, 0), "Orvane", font=font)
    x = (WIDTH - (box[2] - box[0])) // 2 - box[0]
    y = (HEIGHT - (box[3] - box[1])) // 2 - box[1]
    draw.text((x, y), "Orvane", font=font, fill=128)
    # The sweep: a brighter band moving left to right.
    band = i * WIDTH // FRAMES
    mask = Image.new("L", (WIDTH, HEIGHT), 0)
    ImageDraw.Draw(mask).text((x, y), "Orvane", font=font, fill=255)
    pixels = frame.load()
    lit = mask.load()
    for px in range(max(0, band - 30), min(WIDTH, band + 30)):
        for py in range(HEIGHT):
            if lit[px, py] > 128:
                pixels[px, py] = 255 - abs(px - band) * 3
    frames.append(frame)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=40, loop=0,
               transparency=0, disposal=2)
