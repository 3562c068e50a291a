"""narration_video.py: ffprobe reads the video (size, codec, the trimmed
length within a frame) and ffmpeg decodes its sound, whose strongest
frequency (numpy's FFT) is the narrator's 440 Hz tone."""
import json
import os
import re
import subprocess

import numpy as np


def check(work, output, peers):
    video = os.path.join(work, 'Lesson.mp4')
    probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json', video],
                                      capture_output=True, check=True, text=True).stdout)
    streams = {s['codec_type']: s for s in probe['streams']}
    assert set(streams) == {'video', 'audio'}, streams
    v = streams['video']
    assert (v['codec_name'], v['width'], v['height']) == ('h264', 256, 144), v
    # The narration the example trimmed to 0.5 .. 2.5 s ends at its last
    # whole record, within that range; the video holds the trimmed two
    # seconds of sound, its end seen on a frame after (two at most).
    trimmed = float(re.search(r'trimmed to 0.5 .. 2.5 s: ([0-9.]+) s long', output).group(1))
    assert 1.0 <= trimmed <= 2.001, trimmed
    numerator, denominator = v['avg_frame_rate'].split('/')
    frame = float(denominator) / float(numerator)
    assert -1e-3 <= float(v['duration']) - 2.0 <= 2 * frame + 1e-3, (v['duration'], frame)
    assert abs(float(streams['audio']['duration']) - 2.0) <= 2 * frame + 0.05, streams['audio']['duration']
    pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-vn', '-f', 's16le', '-ac', '1', '-ar', '48000', '-'],
                         capture_output=True, check=True).stdout
    sound = np.frombuffer(pcm, '<i2').astype(float)
    assert len(sound) > 48000, len(sound)
    spectrum = np.abs(np.fft.rfft(sound))
    peak = np.fft.rfftfreq(len(sound), 1 / 48000.0)[spectrum.argmax()]
    assert abs(peak - 440) < 5, peak
