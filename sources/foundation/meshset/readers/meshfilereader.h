#pragma once

// The reader of a mesh file, chosen by its extension in lower case: ".fbx",
// ".obj", ".ng", ".stp" or ".step", ".glb".

#include <string>

#include <boost/filesystem/path.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class ImportedMesh;

namespace MeshReaders
{
// The extension of a path, lower-cased character by character.
ORV_API std::string MeshFileKind(const std::string& path);
// Reads the file into the mesh with the reader of its kind; false for a
// kind no reader takes (the mesh is left alone).
ORV_API bool ReadMeshFile(ImportedMesh& mesh, const std::string& path);
// Reads the file into a mesh named after it (its file name) and stores it
// in the current experiment. True when it was stored.
ORV_API bool ImportMeshFile(const std::string& path, ProjectIO::DBAccessor& db,
                            const boost::filesystem::path& meshesFolder);
} // namespace MeshReaders
