"""Record a spoken narration, make it the scene of a presentation and
generate the presentation's subtitles.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/presentation_subtitles.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives the narrator's speech
("voice.wav", said by espeak-ng and heard by the engine as its
microphone), the engine's settings and program data (the narration, the
presentation "Heart talk.ovp" and its subtitles,
"whisperTranscriptions/Heart talkTranscription.json") and a copy of the
subtitles, "subtitles.json"; a user's own libraries are left alone. The
speech is transcribed on this machine with PocketSphinx's US English model;
nothing is downloaded. The recording draws: it needs a display (xvfb-run -a
gives one). Exits 1, saying what went wrong, when a step fails."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-subtitles-'))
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

# 1. The narrator's speech after a second of silence, 48 kHz mono.
voice = os.path.join(folder, 'voice.wav')
said = os.path.join(folder, 'said.wav')
subprocess.run(['espeak-ng', '-w', said, 'The heart pumps blood through the body.'], check=True)
subprocess.run(['sox', said, '-r', '48000', '-b', '16', '-c', '1', voice, 'pad', '1', '1'], check=True)
os.environ['ORVANE_MICROPHONE'] = voice
speech_seconds = float(subprocess.run(['soxi', '-D', voice], capture_output=True, text=True, check=True).stdout)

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
player = core.GetNarrationPlayer()

# 2. Record the narration while the microphone says the sentence; a script
#    skips the countdown but for its last frame.
player.RecordWithCountdown('Heart')
player.Update(player.GetCountdownSeconds() - 0.05)
run_until(lambda: player.GetState() == quillet.NarrationPlayer.Recording, 10, 'the recording start')
# The microphone's file from its start now: the speech starts with the
# recording, however long the engine took to start.
quillet.RestartStandInMicrophone()
run_until(lambda: quillet.StandInMicrophonePlayedOut() and player.GetElapsedSeconds() >= speech_seconds, 30,
          'the end of the speech')
player.StopRecording()
player.SaveRecording()
run_until(lambda: player.GetState() == quillet.NarrationPlayer.Idle, 20, 'the save')
print('recorded the narration %s (%.1f s of speech)' % (core.GetNarrationLibrary().FindNarration('Heart'),
                                                        speech_seconds))

# 3. The presentation of that one scene, its sound as MP3.
narration = player.ReadNarrationFile('Heart')
scene = quillet.PresentationFileWriter.GetAsPresentationNarration('Heart', narration)
path = core.GetPresentationLibrary().CreatePresentationFile(
    'Heart talk', 'A teacher', 'One spoken scene', 0, quillet.NarrationProjectVector(),
    quillet.SupplementaryFileVector(), quillet.PresentationItemTypeVector(1, quillet.PresentationFile.NarrationItem),
    quillet.PresentationNarrationVector(1, scene), quillet.LearningModuleVector())
if not path:
    fail('the presentation was not written')
print('made %s' % path)

# 4. The subtitles, transcribed on the task pool; the file appears whole
#    (written beside and renamed) when they are done.
transcription = quillet.FileSystem.GetAbsolutePath('whisperTranscriptions/Heart talkTranscription.json',
                                                   quillet.Location.ProgramData)
core.GetPresentationManager().GenerateSubtitles('Heart talk.ovp')
run_until(lambda: os.path.exists(transcription), 60, 'the subtitles')
subtitles = json.load(open(transcription, encoding='utf-8'))
shutil.copyfile(transcription, os.path.join(folder, 'subtitles.json'))
if not subtitles:
    fail('no subtitle was made')
for key in sorted(subtitles, key=int):
    print('subtitle %s: %5.2f .. %5.2f s  %r' % (key, subtitles[key].get('start', 0.0), subtitles[key]['end'],
                                                subtitles[key]['text']))
del engine
