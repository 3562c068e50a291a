#pragma once

// What the onion series' and point traces' store and file tests share: a
// python start that reads a closed store with plyvel and packs both record
// kinds with struct, the coordinate frame of their files and a store with
// the voxel size (0.5, 0.5, 2).

#include <string>
#include <vector>

#include "common/testsupport.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"

namespace TrackTest
{
const char* const k_prelude = R"PY(
import struct, sys, math, hashlib, csv, json
import numpy as np
import plyvel

def load(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    return kv

def series(color, points):
    out = struct.pack('<3i', *color) + struct.pack('<i', len(points))
    for f in sorted(points):
        out += struct.pack('<i3f', f, *points[f])
    return out

def series_map(m):
    out = struct.pack('<i', len(m))
    for i in sorted(m):
        out += struct.pack('<i', i) + series(*m[i])
    return out

def trace(name, points):
    out = struct.pack('<i', len(name)) + name.encode() + struct.pack('<i', len(points))
    for f in sorted(points):
        out += struct.pack('<I3f', f, *points[f])
    return out

names = ['Red', 'Orange', 'Yellow', 'Green', 'Cyan', 'Blue', 'Violet']
vs = np.array([0.5, 0.5, 2.0]); dims = np.array([64.0, 40.0, 9.0])
problems = []
def expect(what, got, want):
    if got != want:
        problems.append('%s: got %r want %r' % (what, got, want))
def verdict():
    print('\n'.join(problems) if problems else 'ok')
)PY";

// The script after the prelude; what it printed.
inline std::string Python(const std::string& script, const std::vector<std::string>& args = {})
{
    return OrvTest::RunPython(std::string(k_prelude) + script, args).output;
}

// Voxel size (0.5, 0.5, 2), 64 x 40 x 9 voxels.
inline ProjectIO::CoordinateFrame Frame(ProjectIO::CoordinateFrame::Origin origin,
                                        ProjectIO::CoordinateFrame::Units units)
{
    ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(64.0f, 40.0f, 9.0f));
    frame.SetOrigin(origin);
    frame.SetUnits(units);
    return frame;
}

// A new store with that voxel size, open.
inline ProjectIO::DBAccessor VoxelStore(const std::string& name)
{
    ProjectIO::DBAccessor db = StoreTest::OpenStore(OrvTest::MakeScratchDir(name) + "/store");
    EXPECT_TRUE(ProjectIO::DBPutVec3(db, "voxelSize", glm::vec3(0.5f, 0.5f, 2.0f)));
    return db;
}
} // namespace TrackTest
