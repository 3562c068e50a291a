#pragma once

// FBX scenes through assimp with the post-processing its own `assimp info`
// applies (triangulated, identical vertices joined, degenerate triangles
// dropped): every mesh's positions and triangles, its first texture
// coordinates and, per mesh, its material's diffuse image when the file
// holds it.

#include <string>

#include "qxframework/qxexport.h"

class ImportedMesh;

namespace MeshReaders
{
// Fills the mesh and its material images. Embedded images are written to a
// fresh private folder under the temporary folder with names of our own
// (only an extension comes from the file's format hint) and removed before
// the reader returns; names given in the file are never used as paths.
ORV_API void ReadFBX(ImportedMesh& mesh, const std::string& path);
} // namespace MeshReaders
