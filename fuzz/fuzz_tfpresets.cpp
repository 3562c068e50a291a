// Transfer-function preset documents as the presets file holds them,
// without OpenGL: the input parsed as a document, each preset read into a
// transfer function (its table built), written back and read again, which
// must give the same points; the pages of the names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/voxels/renderschemes/transferfunction.h"
#include "foundation/voxels/renderschemes/transferfunctionpresets.h"
#include "fuzzsupport.h"

namespace Presets = TransferFunctionPresets;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value presets;
    std::string errors;
    const bool parsed = Presets::ParseDocument(text, presets, errors);
    if (!presets.isObject() || (!parsed && !presets.empty()))
        std::abort();
    const std::vector<std::string> names = Presets::Names(presets);
    int shown = 0;
    for (int page = 0; page <= Presets::LastPage(presets, 6); ++page)
        shown += static_cast<int>(Presets::PageNames(presets, page, 6).size());
    if (shown != static_cast<int>(names.size()))
        std::abort();

    Json::Value written(Json::objectValue);
    for (const std::string& name : names)
    {
        std::vector<TransferFunction::ColorPoint> colours(1);
        std::vector<TransferFunction::OpacityPoint> opacity(2);
        std::string error;
        if (!Presets::ReadPreset(presets, name, colours, opacity, error))
        {
            // A preset that does not read leaves the lists as they were.
            if (colours.size() != 1 || opacity.size() != 2 || error.empty())
                std::abort();
            continue;
        }
        TransferFunction tf(colours, opacity);
        written[name] = Presets::MakePreset(colours, opacity);
    }
    Json::Value again;
    if (!Presets::ParseDocument(Presets::WriteDocument(written), again, errors))
        std::abort();
    for (const std::string& name : Presets::Names(written))
    {
        std::vector<TransferFunction::ColorPoint> colours;
        std::vector<TransferFunction::OpacityPoint> opacity;
        std::vector<TransferFunction::ColorPoint> colours2;
        std::vector<TransferFunction::OpacityPoint> opacity2;
        std::string error;
        if (!Presets::ReadPreset(written, name, colours, opacity, error) ||
            !Presets::ReadPreset(again, name, colours2, opacity2, error) || colours != colours2 || opacity != opacity2)
            std::abort();
    }
    return 0;
}
