"""Encrypt a presentation in the library and play it with its key.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/presentation_encryption.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives the engine's settings
and program data (the presentation "Heart.ovp", a one-question lesson) and
two copies of the presentation, "plain.ovp" before and "encrypted.ovp"
after; a user's own libraries are left alone. The key is the text of the
environment variable ORVANE_PRESENTATION_KEY, or a random one made for the
run; it is never printed or stored. The lesson shows in the engine's menus:
it needs a display (xvfb-run -a gives one). Exits 1, saying what went wrong,
when a step fails."""
import os
import secrets
import sys
import tempfile
import time

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-encryption-'))
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings, libraries and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.environ['ORVANE_PROGRAM_DATA'] = os.path.join(home, 'ProgramData')
os.makedirs(os.environ['ORVANE_PROGRAM_DATA'], exist_ok=True)
key = os.environ.get('ORVANE_PRESENTATION_KEY') or secrets.token_urlsafe(24)

import quillet


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def run_until(done, seconds, what):
    """Frames until done() holds; fails after seconds."""
    end = time.monotonic() + seconds
    while not done():
        if time.monotonic() > end:
            fail('%s did not happen within %d s' % (what, seconds))
        engine.Update()


engine = quillet.ExecutionDriver()
engine.SetShowSplash(False)
if engine.Initialize(False) != 0:
    fail('the engine did not start')
core = engine.GetApp().GetCore()
library = core.GetPresentationLibrary()

# 1. A presentation of one scene: a module of one multiple-choice question
#    from the question library.
questions = core.GetQuestionLibrary()
questions.AddEntry('Pump', 'Which organ pumps the blood?', 0, ['Heart', 'Lung'], ['Heart'])
exercises = core.GetExerciseLibrary()
exercises.ConvertFromQuestionLibrary(questions.GetEntries())
module = quillet.LearningModule('Heart')
info = quillet.ExerciseInfo()
info.type = quillet.IExercise.MULTIPLE_CHOICE
info.version = quillet.k_mutipleChoiceExerciseVersion
info.exercise = exercises.GetEntries()[0].exercise
module.AddExercise(info)
path = library.CreatePresentationFile(
    'Heart', 'A teacher', 'One question', 0, quillet.NarrationProjectVector(), quillet.SupplementaryFileVector(),
    quillet.PresentationItemTypeVector(1, quillet.PresentationFile.LearningModuleItem),
    quillet.PresentationNarrationVector(), quillet.LearningModuleVector([module]))
if not path or not library.ExportPresentation(path, os.path.join(folder, 'plain.ovp')):
    fail('the presentation was not written')
print('made %s' % path)

# 2. Encrypt it in place with the key: its header stays readable, its body
#    is scrambled.
library.SetEncryptionKey(key)
if not library.EncryptPresentationFile('Heart.ovp'):
    fail('the presentation was not encrypted')
library.ExportPresentation(path, os.path.join(folder, 'encrypted.ovp'))
print('encrypted %s with the key' % path)

# 3. Without the key the lesson is out of reach: only its header reads.
library.SetEncryptionKey('')
locked = library.GetPresentationFile('Heart.ovp')
print('without the key: %d module(s), encrypted: %s' % (len(locked.learningModules), locked.IsEncrypted()))
presentations = core.GetPresentationManager()
if locked.learningModules or presentations.PlayPresentation('Heart'):
    fail('the presentation opened without its key')

# 4. With the key it plays: its question comes on show.
library.SetEncryptionKey(key)
if not presentations.PlayPresentation('Heart'):
    fail('the presentation does not play with its key')
played = presentations.GetCurrentPresentation()
question = played.learningModules[0].GetMultipleChoiceExercises()[0]
run_until(question.GetIsStarted, 20, 'the question')
print('with the key it plays: %r (%s) is on show' % (question.GetPrompt(), played.header.title))
presentations.StopPlaying()
del engine
