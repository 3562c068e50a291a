#include "foundation/meshset/readers/stepreader.h"

#include <dlfcn.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/meshset/readers/importedmesh.h"
#include "foundation/meshset/readers/step/stepmodule.h"
#include "logging/logging.h"

namespace
{
struct StepModule
{
    OrvStepTrianglesFunction triangles = nullptr;
    std::string why;
};

// The module beside the library that holds this reader, else in the build's
// library folder (a test links the reader into its own program). Absolute
// paths only: nothing from the search path or the working folder is loaded.
// Loaded once and kept: OpenCASCADE keeps state of its own.
const StepModule& LoadStepModule()
{
    static const StepModule module = [] {
        StepModule found;
        std::vector<std::string> folders;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&MeshReaders::ReadSTEP), &info) != 0 && info.dli_fname != nullptr &&
            info.dli_fname[0] == '/')
            folders.push_back(boost::filesystem::path(info.dli_fname).parent_path().string());
        folders.emplace_back(ORV_STEP_MODULE_DIR);
        for (const std::string& folder : folders)
        {
            const std::string file = folder + "/" ORV_STEP_MODULE_FILE;
            void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
            {
                const char* error = dlerror();
                found.why = error != nullptr ? error : file + " did not load";
                continue;
            }
            found.triangles =
                reinterpret_cast<OrvStepTrianglesFunction>(dlsym(handle, ORV_STEP_TRIANGLES_SYMBOL));
            if (found.triangles != nullptr)
            {
                found.why.clear();
                return found;
            }
            found.why = file + " lacks the reader's function";
        }
        return found;
    }();
    return module;
}

// The module's positions go straight into the vector the mesh is made from.
float* GrowPositions(void* context, uint64_t count)
{
    std::vector<float>& positions = *static_cast<std::vector<float>*>(context);
    try
    {
        positions.resize(static_cast<size_t>(count));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    return positions.data();
}
} // namespace

namespace MeshReaders
{
void ReadSTEP(ImportedMesh& mesh, const std::string& path)
{
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    const StepModule& module = LoadStepModule();
    if (module.triangles == nullptr)
    {
        ORV_MESH_READER_WARNING("Failed loading the stp file. %s", module.why.c_str());
        return;
    }
    std::vector<float> positions;
    char message[512];
    const int result = module.triangles(path.c_str(), &GrowPositions, &positions, message, sizeof message);
    switch (result)
    {
    case ORV_STEP_TRIANGLES:
        break;
    case ORV_STEP_NOT_READ:
        Print(PRINT_INFO, "Failed loading the stp file.");
        return;
    case ORV_STEP_NO_TRIANGLES:
        // Read, and no face in it to draw.
        mesh.FinishImport({}, {}, {}, {});
        return;
    case ORV_STEP_TOO_MANY:
        ORV_MESH_READER_WARNING("Failed loading the stp file.");
        return;
    default:
        ORV_MESH_READER_WARNING("Failed loading the stp file. %s", message);
        return;
    }
    mesh.vertexCount = static_cast<int32_t>(positions.size() / 3);
    mesh.indexCount = mesh.vertexCount;
    mesh.hasTextureCoordinates = false;
    mesh.AllocateIndices();
    for (int32_t i = 0; i < mesh.indexCount; ++i)
        mesh.SetIndex(static_cast<size_t>(i), static_cast<uint32_t>(i));
    mesh.FinishImport(positions, {}, {}, {});
}
} // namespace MeshReaders
