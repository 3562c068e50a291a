#pragma once

// STEP models through OpenCASCADE: every shape of the file meshed (linear
// deflection 1.0, angular 0.5) and its faces merged into one triangle list
// without shared vertices (flat shading), in the file's model units.

#include <string>

#include "qxframework/qxexport.h"

class ImportedMesh;

namespace MeshReaders
{
// "Failed loading the stp file." when the file is not read, "No
// triangulation on the shape" when meshing gives no triangle; the mesh
// stays unfinished then.
ORV_API void ReadSTEP(ImportedMesh& mesh, const std::string& path);
} // namespace MeshReaders
