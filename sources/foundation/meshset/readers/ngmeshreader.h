#pragma once

// ".ng" meshes of connectomics pipelines: a little-endian uint32 vertex
// count V, V float32 positions (x, y, z) and uint32 triangle indices to the
// end of the file. Positions are scaled by 0.125.

#include <string>

#include "qxframework/qxexport.h"

class ImportedMesh;

namespace MeshReaders
{
// Fills the mesh; a file that cannot be opened, is shorter than its V
// positions or has an index not below V is refused with "Error reading
// ngmesh file: %s" and leaves the mesh unfinished.
ORV_API void ReadNgMesh(ImportedMesh& mesh, const std::string& path);
} // namespace MeshReaders
