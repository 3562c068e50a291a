"""Applies binary delta patches, written from the patch layout alone.

Usage: bdelta_decode.py MANIFEST
Each manifest line names three files: old data, patch, expected new data.
Prints "OK <n>" when every patch gives its expected bytes, else the first
line that does not, and exits 1.
"""
import sys


def apply_patch(old, patch):
    if not patch or patch[0] not in (0x0A, 0x0B):
        raise ValueError("unknown form")
    if patch[0] == 0x0A:
        return bytes(patch[1:])
    out = bytearray()
    at, old_at = 1, 0
    while at < len(patch):
        head = patch[at]
        at += 1
        op, count = head & 3, head >> 2
        if op == 0 or head >= 20:
            raise ValueError("bad head byte %d" % head)
        if count == 0:
            length = 1
        else:
            if len(patch) - at < count:
                raise ValueError("length cut short")
            length = int.from_bytes(patch[at:at + count], "big")
            at += count
        if op == 3:
            if len(patch) - at < length:
                raise ValueError("literal cut short")
            out += patch[at:at + length]
            at += length
        else:
            if len(old) - old_at < length:
                raise ValueError("past the old data")
            if op == 1:
                out += old[old_at:old_at + length]
            old_at += length
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
    for old_path, patch_path, new_path in lines:
        if apply_patch(read(old_path), read(patch_path)) != read(new_path):
            print("MISMATCH", patch_path)
            sys.exit(1)
    print("OK %d" % len(lines))


# Other peers import apply_patch.
if __name__ == "__main__":
    main()
