# gdb's own unwinder stops at code without unwind tables, such as the shaders
# llvmpipe compiles, so a thread stuck inside one shows no caller. This reads
# the main thread's stack word by word and names each word that points into a
# known function: the return addresses among them show who called in.
# Run: gdb -batch -p PID -x stackscan.py
import struct

import gdb

gdb.execute('thread 1')
sp = int(gdb.parse_and_eval('$sp'))
memory = b''
for page in range(64):
    try:
        memory += bytes(gdb.selected_inferior().read_memory(sp + 4096 * page, 4096))
    except gdb.MemoryError:
        break
names = []
for offset in range(0, len(memory), 8):
    word = struct.unpack_from('<Q', memory, offset)[0]
    if word < 0x10000:
        continue
    try:
        found = gdb.execute('info symbol %d' % word, to_string=True).strip()
    except gdb.error:
        continue
    if found.startswith('No symbol'):
        continue
    name = found.split(' in section')[0]
    if not names or names[-1] != name:
        names.append(name)
print('words on the main thread\'s stack that name functions, innermost first:')
print('\n'.join(names[:40]))
