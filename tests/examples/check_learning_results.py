"""learning_results.py: python's csv reads the results file the engine left
in the documents folder: the score and, per question, the answer chosen,
the right one and the points."""
import csv
import glob
import io
import os


def check(work, output, peers):
    written = glob.glob(os.path.join(work, 'home', 'Documents', '*', 'Anatomy quiz_*.csv'))
    assert len(written) == 1, written
    text = open(written[0], encoding='utf-8').read()
    assert text == open(os.path.join(work, 'results.csv'), encoding='utf-8').read()
    assert text.startswith('Total Score, 2/3\n'), text[:40]
    quick = text[text.index('Quick View'):text.index('Detailed View')]
    rows = list(csv.reader(io.StringIO(quick)))[1:]
    header, rows = rows[0], [r for r in rows[1:] if r]
    picked = [tuple(r[header.index(c)] for c in ('Chosen Answer', 'Correct Answer', 'Points Earned',
                                                  'Possible Points', 'Completed')) for r in rows]
    assert picked == [('"Heart"', '"Heart"', '1', '1', 'Yes'), ('"Skin"', '"Lung"', '0', '1', 'Yes'),
                      ('"Kidney"', '"Kidney"', '1', '1', 'Yes')], picked
