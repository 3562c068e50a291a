// The argument of a create-project request (command 1): its tab-separated
// fields, then the voxel-size field. Nothing may be read past the text, and
// what is parsed must stand in it.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <glm/vec3.hpp>

#include "fuzzsupport.h"
#include "ipc/ipcprotocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CreateProjectFields fields;
    const bool parsed = ParseCreateProjectFields(text, fields);
    if (parsed != (SplitIPCText(text, '\t').size() >= 4))
        std::abort();
    if (parsed)
    {
        // The fields are the text's first five, in order.
        const std::string joined = fields.source + "\t" + fields.folder + "\t" + fields.name + "\t";
        if (text.compare(0, joined.size(), joined) != 0)
            std::abort();
        if (fields.to8Bit != (text.compare(joined.size(), std::string::npos, "8") == 0 ||
                              text.compare(joined.size(), 2, "8\t") == 0))
            std::abort();
        if (!fields.voxelSize.empty() && text.find(fields.voxelSize) == std::string::npos)
            std::abort();
    }

    // The whole input as a voxel-size field too.
    glm::vec3 voxel(0.0f);
    std::array<std::string, 3> parts;
    std::string bad;
    switch (ParseVoxelSizeText(text, voxel, parts, bad))
    {
    case VoxelSizeReading::Empty:
        if (!text.empty())
            std::abort();
        break;
    case VoxelSizeReading::TooFew:
        if (SplitIPCText(text, ',').size() >= 3)
            std::abort();
        break;
    case VoxelSizeReading::NotNumber:
    case VoxelSizeReading::NotPositive:
        if (text.find(bad) == std::string::npos)
            std::abort();
        break;
    case VoxelSizeReading::Read:
    {
        const std::string prefix = parts[0] + "," + parts[1] + "," + parts[2];
        if (text.compare(0, prefix.size(), prefix) != 0)
            std::abort();
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(voxel[i]) || !(voxel[i] > 0.0f))
                std::abort();
        break;
    }
    }
    return 0;
}
