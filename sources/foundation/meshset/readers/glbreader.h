#pragma once

// Binary glTF (".glb") through tinygltf: every primitive of triangles, strips
// or fans of every mesh, with its indices, positions, first texture
// coordinates (v turned to 1 - v) and three-component colours, and the
// model's images as material layers. The file must hold everything: a
// buffer or image in another file is refused.

#include <string>

#include "qxframework/qxexport.h"

class ImportedMesh;

namespace MeshReaders
{
// Fills the mesh and its material image. Accessors are read with their
// buffer view's stride and must lie inside their buffers; indices must be
// below their primitive's vertex count; attributes, materials, textures
// and images must name what the file holds. Otherwise the file is refused
// ("Failed reading GLB file: %s ; %s") and the mesh stays unfinished.
ORV_API void ReadGLB(ImportedMesh& mesh, const std::string& path);
} // namespace MeshReaders
