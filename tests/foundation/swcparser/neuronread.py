# Loads an SWC file with NEURON's own SWC reader (Import3d_SWC_read) and
# prints what it read, one line per point: "row", id, type, x, y, z,
# diameter, parent id.
import sys

from neuron import h

h.load_file('stdlib.hoc')
h.load_file('import3d.hoc')
reader = h.Import3d_SWC_read()
reader.quiet = 1
reader.input(sys.argv[1])
for i in range(int(reader.id.size())):
    print('row %d %d %r %r %r %r %d' % (reader.id.x[i], reader.type.x[i], reader.x.x[i], reader.y.x[i], reader.z.x[i],
                                     reader.d.x[i], reader.pid.x[i]))
