"""Export a slide show from one machine's supplemental library and import it
on another.

    PYTHONPATH=build/python /usr/bin/python3 examples/slide_show.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives the slides, two
machines' program data ("machine-a" and "machine-b": each its own
"supplemental" folder and "supplementalLibrary.json") and the archive
"Cells.ovSlides" passed between them; a user's own library is left alone.
Exits 1, saying what went wrong, when a step fails."""
import os
import sys
import tempfile

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-slides-'))
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.makedirs(home, exist_ok=True)

from PIL import Image, ImageDraw

import quillet


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def machine(name):
    """The program data of one machine: every library call after this reads and writes there."""
    data = os.path.join(folder, name)
    os.makedirs(data, exist_ok=True)
    os.environ['ORVANE_PROGRAM_DATA'] = data
    library = quillet.SupplementalLibrary()
    library.ReloadLibrary()
    return library


# 1. Three slides, drawn with PIL.
slides = []
for number, colour in enumerate(['red', 'green', 'blue'], 1):
    picture = Image.new('RGB', (320, 200), colour)
    ImageDraw.Draw(picture).text((20, 90), 'Slide %d' % number, fill='white')
    slides.append(os.path.join(folder, 'slide%d.png' % number))
    picture.save(slides[-1])

# 2. Machine A: the folder "Cells" of its supplemental library holds them,
#    in the order added.
a = machine('machine-a')
a.AddFolder('supplemental/Cells')
for slide in slides:
    a.AddFile(slide, 'Cells/')
a.SetActiveFilesList('Cells')
print('machine A shows: %s' % ', '.join(a.GetActiveFilesList()))
if len(a.GetActiveFilesList()) != 3:
    fail('machine A lists %d slides, not 3' % len(a.GetActiveFilesList()))

# 3. The folder as one archive: the destination without its extension.
archive = os.path.join(folder, 'Cells')
if not a.ExportSlideShow('supplemental/Cells', archive):
    fail('the slide show was not exported')
archive += '.ovSlides'
print('exported %s (%d bytes)' % (archive, os.path.getsize(archive)))

# 4. Machine B imports it into a folder named after the archive, in the
#    same order.
b = machine('machine-b')
imported = b.ImportSlideShow(archive)
if not imported:
    fail('machine B could not import the archive')
print('machine B imported: %s' % ', '.join(imported))
b.SetActiveFilesList('Cells')
shown = b.GetActiveFilesList()
print('machine B shows: %s' % ', '.join(shown))
if [os.path.basename(p) for p in shown] != ['slide1.png', 'slide2.png', 'slide3.png']:
    fail('machine B shows %s' % shown)
