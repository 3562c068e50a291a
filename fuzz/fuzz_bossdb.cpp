// BossDB replies: the first piece is parsed as JSON and goes through the
// catalogue's list check and the coordinate frame's; the second is a cutout
// body checked against a box whose size and type the first four bytes of the
// input choose.
#include <json/json.h>

#include <sstream>
#include <string>

#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    Json::Value reply;
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 200;
    std::istringstream stream(pieces.empty() ? std::string() : pieces[0]);
    std::string errors;
    if (Json::parseFromStream(builder, stream, &reply, &errors))
    {
        std::vector<std::string> names;
        if (!BossDBReader::ReadNames(reply, "channels", names))
            OrvFuzz::Require(names.empty());
        BossDBReader reader;
        if (!reader.ApplyCoordFrame(reply))
            OrvFuzz::Require(reader.GetTotalSize() == glm::ivec3(0));
    }
    if (pieces.size() > 1)
    {
        const glm::ivec3 box(1 + (size > 0 ? data[0] % 17 : 0), 1 + (size > 1 ? data[1] % 9 : 0),
                             1 + (size > 2 ? data[2] % 5 : 0));
        const Raster::DataType type = size > 3 && data[3] % 2 ? Raster::R16 : Raster::R8;
        const Raster raster = BossDBReader::DecodeCutout(pieces[1], type, box);
        if (raster.Valid())
            OrvFuzz::Require(raster.GetSize() == box && raster.GetDataType() == type);
    }
    return 0;
}
