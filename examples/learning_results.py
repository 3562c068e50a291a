"""Make a short learning module of three questions, take it as a student
does (one answer wrong), and read the results file it leaves.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/learning_results.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives the engine's settings
and program data (the question and exercise libraries, the presentation
"Anatomy quiz.ovp") and the results file, written into the documents
folder below it; a user's own libraries and documents are left alone. The
questions show in the engine's menus: it needs a display (xvfb-run -a gives
one). Exits 1, saying what went wrong, when a step fails."""
import csv
import io
import os
import shutil
import sys
import tempfile
import time

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-learning-'))
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings, libraries, documents and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.environ['ORVANE_PROGRAM_DATA'] = os.path.join(home, 'ProgramData')
os.makedirs(os.environ['ORVANE_PROGRAM_DATA'], exist_ok=True)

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

# 1. The teacher's questions: title, text, kind, the answers offered and the
#    one that counts. The exercise library turns each into a multiple-choice
#    exercise worth one point.
questions = [('Pump', 'Which organ pumps the blood?', ['Heart', 'Lung', 'Liver'], 'Heart'),
             ('Air', 'Where does the blood take up oxygen?', ['Kidney', 'Lung', 'Skin'], 'Lung'),
             ('Filter', 'Which organ filters the blood?', ['Kidney', 'Heart', 'Bone'], 'Kidney')]
question_library = core.GetQuestionLibrary()
for title, text, options, right in questions:
    question_library.AddEntry(title, text, 0, options, [right])
exercise_library = core.GetExerciseLibrary()
exercise_library.ConvertFromQuestionLibrary(question_library.GetEntries())

# 2. The module: the three exercises in order, as the one scene of a
#    presentation in the library.
module = quillet.LearningModule('Anatomy quiz')
for entry in exercise_library.GetEntries():
    info = quillet.ExerciseInfo()
    info.type = quillet.IExercise.MULTIPLE_CHOICE
    info.version = quillet.k_mutipleChoiceExerciseVersion
    info.exercise = entry.exercise
    module.AddExercise(info)
order = quillet.PresentationItemTypeVector(1, quillet.PresentationFile.LearningModuleItem)
path = core.GetPresentationLibrary().CreatePresentationFile(
    'Anatomy quiz', 'A teacher', 'Three questions on the blood', 0, quillet.NarrationProjectVector(),
    quillet.SupplementaryFileVector(), order, quillet.PresentationNarrationVector(),
    quillet.LearningModuleVector([module]))
if not path:
    fail('the presentation was not written')
print('made %s: a module of %d questions' % (path, len(module.GetExercises())))

# 3. Take it: each question is answered as the menu's Submit answers it,
#    once it is on show; the second answer is wrong.
presentations = core.GetPresentationManager()
if not presentations.PlayPresentation('Anatomy quiz'):
    fail('the presentation does not play')
answers = ['Heart', 'Skin', 'Kidney']
# The presentation played shares its exercises with this copy.
played = presentations.GetCurrentPresentation()
playing = played.learningModules[0].GetMultipleChoiceExercises()
for question, answer in zip(playing, answers):
    run_until(question.GetIsStarted, 20, 'the question %r' % question.GetPrompt())
    question.OnAnswer(answer)
    print('answered %r with %r' % (question.GetPrompt(), answer))

# 4. The presentation ends with the results file in the documents folder.
run_until(lambda: presentations.GetState() == 0 and presentations.GetLastResultsPath(), 20, 'the end of the module')
results = os.path.join(folder, 'results.csv')
shutil.copyfile(presentations.GetLastResultsPath(), results)
print('results: %s' % presentations.GetLastResultsPath())
text = open(results, encoding='utf-8').read()
rows = list(csv.reader(io.StringIO(text[text.index('Quick View'):])))
for row in rows[1:5]:
    print('  ' + ' | '.join(row))
del engine
