"""Record a narration, trim it and export it as an MP4 video with its sound.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/narration_video.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives the narrator's voice (a
tone standing in for the microphone), the engine's settings and program
data (the narration library) and the video, "Lesson.mp4"; a user's own
narrations and settings are left alone. The engine draws the video off
screen: it needs a display (xvfb-run -a gives one). Exits 1, saying what
went wrong, when a step fails."""
import os
import shutil
import sys
import tempfile
import time
import wave

import numpy as np

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-narration-'))
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings, libraries, videos and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.environ['ORVANE_PROGRAM_DATA'] = os.path.join(home, 'ProgramData')
os.makedirs(os.environ['ORVANE_PROGRAM_DATA'], exist_ok=True)

# 1. The narrator's voice: a WAV file the engine hears as its microphone.
voice = os.path.join(folder, 'voice.wav')
t = np.arange(48000 * 6) / 48000.0
with wave.open(voice, 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(48000)
    w.writeframes((np.sin(2 * np.pi * 440 * t) * 8000).astype('<i2').tobytes())
os.environ['ORVANE_MICROPHONE'] = voice

import quillet


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def run_until(engine, done, seconds, what, step=None):
    """Frames (each after step()) until done() holds; fails after seconds."""
    end = time.monotonic() + seconds
    while not done():
        if step:
            step()
        if time.monotonic() > end:
            fail('%s did not happen within %d s (the player\'s state: %d)' % (what, seconds, player.GetState()))
        engine.Update()


# 2. The engine, drawing off screen, with a small capture size and rate.
engine = quillet.ExecutionDriver()
engine.SetShowSplash(False)
if engine.Initialize(False) != 0:
    fail('the engine did not start')
core = engine.GetApp().GetCore()
player = core.GetNarrationPlayer()
quillet.ConfigManager.SetStringVariable('videoCaptureMode', 'Normal')
quillet.ConfigManager.SetIntVariable('videoCaptureResolution', 144)
quillet.ConfigManager.SetIntVariable('captureFrameRate', 15)


# The engine's first frames are slow (they load what it draws with); the
# recording's clock is the frames', so it starts once a frame is quick.
def quick_frame():
    started = time.monotonic()
    engine.Update()
    return time.monotonic() - started < 0.1


run_until(engine, quick_frame, 30, 'a frame in under 0.1 s')

# 3. Record three and a half seconds. A script skips the three-second countdown
#    by handing the player all of it but its last frame at once.
player.RecordWithCountdown('Lesson')
player.Update(player.GetCountdownSeconds() - 0.05)
run_until(engine, lambda: player.GetState() == quillet.NarrationPlayer.Recording, 10, 'the recording start')
# The narrator looks around as a headset would: the head moves a little
# every frame, and the recording holds a record of each frame.
client = core.GetMultiplayerClient()


def turn_head():
    x = 0.05 * player.GetElapsedSeconds()
    client.UpdateHeadTransform(((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (x, 1.6, 0.5, 1)))


run_until(engine, lambda: player.GetElapsedSeconds() >= 3.5, 20, "the recording's time", turn_head)
player.StopRecording()
player.SaveRecording()
run_until(engine, lambda: player.GetState() == quillet.NarrationPlayer.Idle, 20, 'the save')
library = core.GetNarrationLibrary()
path = library.FindNarration('Lesson')
recorded = player.GetTrueRecordingDuration('Lesson')
print('recorded %s: %.2f s' % (path, recorded))
if not path or recorded < 2.5:
    fail("no narration of 2.5 s or more was saved")

# 4. Trim it to 0.5 .. 2.5 s: the library file is rewritten.
player.TrimNarration('Lesson', 0.5, 2.5)
trimmed = player.GetTrueRecordingDuration('Lesson')
print('trimmed to 0.5 .. 2.5 s: %.3f s long' % trimmed)
# It ends at its last whole record before 2.5 s (a busy machine draws few
# frames, and records come with frames).
if not 1.0 <= trimmed <= 2.0 + 1e-3:
    fail('the trimmed narration is %.2f s long' % trimmed)

# 5. Play it and export the video as it plays; the export ends with it, and
# the player says when its file is complete (or that it failed).
# Frames draw (and the video's frames are drawn) while the window is shown.
engine.BringForeground()
if not player.Play('Lesson'):
    fail('the narration does not play')
player.RecordVideo()
ended = (quillet.NarrationPlayer.VideoExported, quillet.NarrationPlayer.VideoExportFailed)
run_until(engine, lambda: player.GetVideoExportState() in ended, 60, 'the end of the export')
if player.GetVideoExportState() != quillet.NarrationPlayer.VideoExported:
    fail('the video export failed (the engine\'s log says why)')
video = os.path.join(folder, 'Lesson.mp4')
shutil.move(player.GetVideoExportPath(), video)
print('exported %s (%d bytes)' % (video, os.path.getsize(video)))
del engine
