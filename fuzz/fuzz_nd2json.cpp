// ND2 attribute and metadata texts, as the library hands them out: opened
// through the fake library and one plane read. Pieces: the attributes text,
// then the metadata text (none when absent).
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    ConfigManager::SetStringVariable("nd2SdkLibrary", ORV_FAKE_ND2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    Json::Value description;
    description["attributesFile"] = OrvFuzz::WriteFile("attributes.json", pieces.empty() ? std::string() : pieces[0]);
    if (pieces.size() > 1)
        description["metadataFile"] = OrvFuzz::WriteFile("metadata.json", pieces[1]);
    else
        description["metadata"] = Json::Value();
    description["loops"] = Json::Value(Json::arrayValue);
    for (const char* loop : {"TimeLoop", "ZStackLoop"})
    {
        Json::Value entry(Json::arrayValue);
        entry.append(loop);
        entry.append(2);
        description["loops"].append(entry);
    }
    Json::StreamWriterBuilder writer;
    const std::string path = OrvFuzz::WriteFile("input.nd2", Json::writeString(writer, description));

    Nd2Reader reader;
    {
        OrvFuzz::RefusalWatch watch;
        reader.OpenFile(path);
        OrvFuzz::Require(reader.LastOpenFileSucceeded() || watch.Said());
    }
    if (!reader.LastOpenFileSucceeded())
        return 0;
    const glm::ivec3 extent = reader.GetSize();
    reader.GetDataType();
    reader.GetChannelsCount();
    reader.GetVoxelDimensions();
    // The fake allocates whole planes: only modest ones are read.
    if (extent.x > 0 && extent.y > 0 && static_cast<uint64_t>(extent.x) * static_cast<uint64_t>(extent.y) <= (1u << 20))
        reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(extent.x, extent.y, 1), 1);
    return 0;
}
