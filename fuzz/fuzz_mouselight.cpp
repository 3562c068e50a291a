// The MouseLight opener and back end: the input's first piece (see
// SplitFiles) is the JSON description "tree.json", the second the block file,
// written as the root's block and as those of nodes 1, 8 and 9 under the
// name the description gives (or "b.bin"). A folder that opens has every
// block of its first two levels read; each that comes back must be a block of
// the root's size and type. Descriptions of trees taller than 5 levels are
// left out: their index alone takes gigabytes.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "fuzzsupport.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace
{
std::string BlockFileName(const std::string& description)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    reader->parse(description.data(), description.data() + description.size(), &json, &errors);
    if (!json.isObject())
        return "b.bin";
    const Json::Value& levels = json["levels"];
    if (levels.isInt() && levels.asInt() > 5)
        return std::string();
    const Json::Value& name = json["block_filename"];
    return name.isString() && QX::SafePath::IsSafeFileName(name.asString()) ? name.asString() : "b.bin";
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    const std::string name = BlockFileName(pieces[0]);
    if (name.empty())
        return 0;
    const std::string folder = OrvFuzz::FreshFolder("tree");
    OrvFuzz::WriteFile("tree/tree.json", pieces[0]);
    const std::string block = pieces.size() > 1 ? pieces[1] : std::string();
    for (const char* node : {"", "1/", "8/", "1/1/"})
    {
        std::filesystem::create_directories(folder + "/" + node);
        OrvFuzz::WriteFile("tree/" + std::string(node) + name, block);
    }

    ProjectIO::Project project = ProjectIO::OpenMouselight(folder + "/tree.json");
    if (project.GetStatus() != ProjectIO::PS_VALID)
        return 0;
    const glm::ivec3 blockSize = project.GetBlockSize();
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
    const int paths = project.GetPyramidHeight() > 0 ? 9 : 1;
    for (int round = 0; round < 2; ++round)
    {
        for (int path = 0; path < paths; ++path)
        {
            const Raster r = project.GetBlock(0, path, true);
            if (r.Valid() && (r.GetSize() != blockSize || r.GetDataType() != type))
                std::abort();
        }
        project.Wait();
    }
    // The root is the block the folder was opened with.
    if (!project.GetBlock(0, 0, false).Valid() || !project.DoesBlockExist(0, 0))
        std::abort();
    return 0;
}
