#include "foundation/meshset/readers/meshfilereader.h"

#include <cctype>

#include "foundation/meshset/readers/fbxreader.h"
#include "foundation/meshset/readers/glbreader.h"
#include "foundation/meshset/readers/importedmesh.h"
#include "foundation/meshset/readers/ngmeshreader.h"
#include "foundation/meshset/readers/objreader.h"
#include "foundation/meshset/readers/stepreader.h"
#include "logging/logging.h"

namespace MeshReaders
{
std::string MeshFileKind(const std::string& path)
{
    std::string kind = boost::filesystem::path(path).extension().string();
    for (char& c : kind)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return kind;
}

bool ReadMeshFile(ImportedMesh& mesh, const std::string& path)
{
    const std::string kind = MeshFileKind(path);
    if (kind == ".fbx")
        ReadFBX(mesh, path);
    else if (kind == ".obj")
        ReadOBJ(mesh, path);
    else if (kind == ".ng")
        ReadNgMesh(mesh, path);
    else if (kind == ".stp" || kind == ".step")
        ReadSTEP(mesh, path);
    else if (kind == ".glb")
        ReadGLB(mesh, path);
    else
    {
        const std::string what = kind.empty() ? std::string("without an extension") : "of kind " + kind;
        Print(PRINT_ERROR,
              "Mesh files %s are not read; the kinds read are .obj, .fbx, .glb (binary glTF), .stp and .step "
              "(STEP) and .ng (Neuroglancer meshes)",
              what.c_str());
        return false;
    }
    return true;
}

bool ImportMeshFile(const std::string& path, ProjectIO::DBAccessor& db, const boost::filesystem::path& meshesFolder)
{
    ImportedMesh mesh(boost::filesystem::path(path).filename().string());
    return ReadMeshFile(mesh, path) && mesh.Store(db, meshesFolder);
}
} // namespace MeshReaders
