#!/usr/bin/env python3
"""Compiler launcher of the tests' precompiled header: runs the compile,
then writes beside the .pch a checksum of what went into it (the compiler,
its arguments with the checkout's and the build's folders taken out, and
every file the compile read), which ccache hashes in place of the .pch
(pch_external_checksum). The .pch itself names the folders it was built in,
so without this a clone elsewhere would find no test's object in the cache.

Usage, as CMake's CXX_COMPILER_LAUNCHER: pchsum.py CHECKOUT BUILD COMPILER ARGS...
"""
import hashlib
import os
import subprocess
import sys


def depfile_inputs(path):
    """The inputs a make-style dependency file names."""
    with open(path, encoding='utf-8') as deps:
        text = deps.read().replace('\\\n', ' ')
    inputs = []
    for rule in text.splitlines():
        if ':' not in rule:
            continue
        words = rule.split(':', 1)[1].split()
        # Spaces in a name are escaped with a backslash.
        joined = []
        for word in words:
            if joined and joined[-1].endswith('\\'):
                joined[-1] = joined[-1][:-1] + ' ' + word
            else:
                joined.append(word)
        inputs += joined
    return inputs


def main(argv):
    checkout, build, command = argv[1], argv[2], argv[3:]
    status = subprocess.call(command)
    if status != 0:
        return status
    output = command[command.index('-o') + 1] if '-o' in command else ''
    if not output.endswith('.pch'):
        return 0
    depfile = command[command.index('-MF') + 1] if '-MF' in command else ''

    def plain(text):
        return text.replace(build, '@BUILD@').replace(checkout, '@CHECKOUT@')

    digest = hashlib.sha256()
    version = subprocess.run([command[0], '--version'], capture_output=True, text=True).stdout
    digest.update(version.encode())
    for word in command:
        digest.update(plain(word).encode() + b'\0')
    inputs = {plain(os.path.normpath(name)): name for name in (depfile_inputs(depfile) if depfile else [])}
    for key in sorted(inputs):
        digest.update(key.encode() + b'\0')
        with open(inputs[key], 'rb') as source:
            digest.update(hashlib.sha256(source.read()).digest())
    with open(output + '.sum.tmp', 'w', encoding='utf-8') as out:
        out.write(digest.hexdigest() + '\n')
    os.replace(output + '.sum.tmp', output + '.sum')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
