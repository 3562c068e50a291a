"""Matches utterances with python's re over the engine's pattern texts: the
first command pattern found (ascending id), then each keyword's group 1 in
the whole text, "" when it is not found or the group took no part.

Usage: matchoracle.py TABLE.json   (prints one JSON object per utterance)
TABLE: {"commands": [[id, pattern, [keyword ids]]...],
        "keywords": {id: pattern}, "utterances": [text...]}
"""
import json
import re
import sys

table = json.load(open(sys.argv[1], encoding="utf-8"))
commands = sorted(table["commands"], key=lambda row: row[0])
keywords = {int(k): re.compile(v) for k, v in table["keywords"].items()}
results = []
for text in table["utterances"]:
    found = {"id": 28, "args": {"0": text}}
    for ident, pattern, wanted in commands:
        if re.search(pattern, text):
            found["id"] = ident
            for keyword in wanted:
                match = keywords[keyword].search(text)
                found["args"][str(keyword)] = match.group(1) if match and match.group(1) is not None else ""
            break
    results.append(found)
print(json.dumps(results))
