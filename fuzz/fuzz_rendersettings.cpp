// Shader settings as they come from documents, stores and peers, without
// OpenGL: the input as a settings document (JSON text) read into the renders
// of the shipped scheme file, as the sliders of one render, as the stored
// point lists of a transfer function (whose table is then built), and as a
// stored parameter value and option list.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "foundation/voxels/renderschemes/rendersettings.h"
#include "fuzzschemes.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::Schemes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    RenderSettings::SettingsDocument document;
    std::string error;
    if (RenderSettings::ReadSettingsDocument(Json::Value(input), document, error))
    {
        for (const RenderSettings::SettingsDocument::RenderEntry& entry : document.renders)
            for (RenderSchemes::Render render : OrvFuzz::Schemes().renders)
                if (render.GetName() == entry.name)
                {
                    render.Deserialize(entry.sliders);
                    render.Serialize();
                    render.ToMap();
                }
    }
    // The input as the sliders object of one render.
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    if (reader->parse(input.data(), input.data() + input.size(), &parsed, &error))
    {
        RenderSchemes::Render sliders = OrvFuzz::Schemes().renders[0];
        sliders.Deserialize(parsed);
    }

    std::vector<TransferFunction::ColorPoint> colors;
    std::vector<TransferFunction::OpacityPoint> opacities;
    RenderSettings::DecodeColorPoints(input, colors, error);
    RenderSettings::DecodeOpacityPoints(input, opacities, error);
    TransferFunction function(colors, opacities);
    function.GetRaster();

    std::vector<float> values;
    RenderSettings::ParseStoredValue(input, values, error);
    RenderSettings::SplitOptionList(input);
    return 0;
}
