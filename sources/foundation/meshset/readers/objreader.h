#pragma once

// Wavefront OBJ meshes with their MTL materials and PNG or JPEG images.
// Each shape's vertices are its unique (position, normal, texture
// coordinate) triples in first-use order; shapes follow one another.
// Faces of more than three corners are cut into triangles by
// TriangulatePolygon. A "v" line may carry a colour after its coordinates:
// three integers (bytes) when the text has no '.', else three numbers 0..1
// scaled by 255.

#include <string>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

class ImportedMesh;

namespace MeshReaders
{
// Fills the mesh, its material images and its colour. "mtllib" and "map_Kd"
// names are taken under the OBJ file's folder only (subfolders allowed):
// an absolute name or one whose ".." leaves the folder is refused, logged,
// and its material has no image. A file the parser refuses logs "Error
// reading OBJ file: %s ; %s" and leaves the mesh unfinished.
ORV_API void ReadOBJ(ImportedMesh& mesh, const std::string& path);

// folder / name when name is relative and stays inside folder; else false
// with why.
ORV_API bool ResolveUnderFolder(const boost::filesystem::path& folder, const std::string& name,
                                boost::filesystem::path& result, std::string& why);
} // namespace MeshReaders
