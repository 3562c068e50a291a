#!/usr/bin/python3
"""A spoken sound track and where its speech is, for the transcription tests.

  spokentrack.py make OUT.wav SENTENCE...
      espeak-ng says each sentence; sox joins them after 1 s of silence, with
      1.5 s between them and 1 s after, as 16-bit mono at 48 kHz. Where sox's
      silence effect finds each sentence's speech begin and end (in the
      track's seconds) goes to OUT.wav.spans.json.
  spokentrack.py check SPANS.json TRANSCRIPTION.json [OFFSET...]
      Every subtitle of the transcription must lie in one span: its end, and
      its start and its words' times where it has them, within 0.5 s; each
      span must be covered, its start by its first subtitle's start (where
      there is one) and its end by its last subtitle's end. With OFFSETs
      (seconds) the spans are there once moved by each: the track was played
      at each of those times. Prints "ok" or what is wrong.
"""
import json
import os
import subprocess
import sys
import tempfile

TOLERANCE = 0.5


def duration(path):
    return float(subprocess.check_output(['soxi', '-D', path]).decode())


def sox(*args):
    subprocess.check_call(['sox'] + list(args))


def make(out, sentences):
    folder = tempfile.mkdtemp()
    parts, spans, at = [], [], 0.0
    silence = os.path.join(folder, 'silence%d.wav')

    def pause(seconds):
        nonlocal at
        path = silence % len(parts)
        sox('-n', '-r', '48000', '-b', '16', '-c', '1', path, 'trim', '0', str(seconds))
        parts.append(path)
        at += duration(path)

    pause(1.0)
    for i, sentence in enumerate(sentences):
        said = os.path.join(folder, 'said%d.wav' % i)
        subprocess.check_call(['espeak-ng', '-w', said, sentence])
        spoken = os.path.join(folder, 'spoken%d.wav' % i)
        sox(said, '-r', '48000', '-b', '16', '-c', '1', spoken)
        whole = duration(spoken)
        front = os.path.join(folder, 'front%d.wav' % i)
        sox(spoken, front, 'silence', '1', '0.02', '1%')
        back = os.path.join(folder, 'back%d.wav' % i)
        sox(spoken, back, 'reverse', 'silence', '1', '0.02', '1%', 'reverse')
        spans.append([at + whole - duration(front), at + duration(back)])
        parts.append(spoken)
        at += whole
        pause(1.5 if i + 1 < len(sentences) else 1.0)
    sox(*(parts + [out]))
    with open(out + '.spans.json', 'w') as f:
        json.dump(spans, f)


def check(spans_path, transcription_path, offsets):
    spans = [[a + offset, b + offset] for offset in offsets for a, b in json.load(open(spans_path))]
    result = json.load(open(transcription_path))
    problems = []
    if not isinstance(result, dict) or sorted(result, key=int) != [str(i) for i in range(len(result))]:
        problems.append('members are not 0, 1, ...: %r' % (result,))
        result = {}
    covered = [[] for _ in spans]
    for key in sorted(result, key=int):
        subtitle = result[key]
        if not subtitle.get('text', '').strip():
            problems.append('subtitle %s has no text' % key)
        times = [subtitle['end']] + ([subtitle['start']] if 'start' in subtitle else [])
        for word in subtitle.get('words', []):
            times += [word['start'], word['end']]
            if not word.get('word'):
                problems.append('subtitle %s has an empty word' % key)
        inside = [i for i, (a, b) in enumerate(spans)
                  if all(a - TOLERANCE <= t <= b + TOLERANCE for t in times)]
        if not inside:
            problems.append('subtitle %s (%r) lies in no speech of %r' % (key, times, spans))
        else:
            covered[inside[0]].append(subtitle)
    for (a, b), subtitles in zip(spans, covered):
        if not subtitles:
            problems.append('no subtitle for the speech from %.2f to %.2f' % (a, b))
            continue
        if 'start' in subtitles[0] and abs(subtitles[0]['start'] - a) > TOLERANCE:
            problems.append('speech begins at %.2f, its subtitle at %.2f' % (a, subtitles[0]['start']))
        if abs(subtitles[-1]['end'] - b) > TOLERANCE:
            problems.append('speech ends at %.2f, its subtitle at %.2f' % (b, subtitles[-1]['end']))
    print('\n'.join(problems) if problems else 'ok')


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3:])
    else:
        check(sys.argv[2], sys.argv[3], [float(o) for o in sys.argv[4:]] or [0.0])
