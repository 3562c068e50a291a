"""presentation_subtitles.py: python's json reads the subtitles; sox finds
where the speech of the example's voice.wav begins and ends, and every
subtitle lies in that span, its first beginning and last end near the
speech's (the narration's sound starts with the recording, give or take a
few frames)."""
import json
import os
import subprocess

TOLERANCE = 0.75


def seconds(path):
    return float(subprocess.run(['soxi', '-D', path], capture_output=True, text=True, check=True).stdout)


def check(work, output, peers):
    voice = os.path.join(work, 'voice.wav')
    front, back = os.path.join(work, 'front.wav'), os.path.join(work, 'back.wav')
    subprocess.run(['sox', voice, front, 'silence', '1', '0.02', '1%'], check=True)
    subprocess.run(['sox', voice, back, 'reverse', 'silence', '1', '0.02', '1%', 'reverse'], check=True)
    begin, end = seconds(voice) - seconds(front), seconds(back)
    subtitles = json.load(open(os.path.join(work, 'subtitles.json'), encoding='utf-8'))
    keys = sorted(subtitles, key=int)
    assert keys == [str(i) for i in range(len(keys))] and keys, subtitles
    for key in keys:
        s = subtitles[key]
        assert s['text'].strip(), s
        times = [s['end']] + ([s['start']] if 'start' in s else []) + \
            [t for w in s.get('words', []) for t in (w['start'], w['end'])]
        assert all(begin - TOLERANCE <= t <= end + TOLERANCE for t in times), (s, begin, end)
    first, last = subtitles[keys[0]], subtitles[keys[-1]]
    assert 'start' not in first or abs(first['start'] - begin) <= TOLERANCE, (first, begin)
    assert abs(last['end'] - end) <= TOLERANCE, (last, end)
