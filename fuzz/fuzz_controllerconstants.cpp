// Button-label files as a host's resources may give them: the input read as
// "ControllerConstants.xml" into the label tables (no text engine: every
// size is zero). Each text has its size, no panel has an empty action, and
// the fixed panels of every tool of the panel texts are there.
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "fuzzsupport.h"
#include "toolchain/controllerlabelmanager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ControllerLabelManager labels;
    labels.ReadConstants(reinterpret_cast<const char*>(data), size);
    OrvFuzz::Require(labels.GetLabelTexts().size() == labels.GetLabelSizes().size());
    for (const auto& entry : labels.GetLabelTexts())
        OrvFuzz::Require(labels.GetLabelSizes().count(entry.first) == 1);
    for (const auto& entry : labels.GetPanels())
        OrvFuzz::Require(!entry.second.first.empty());
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
    {
        OrvFuzz::Require(labels.GetVectors().empty() && labels.GetPanels().empty());
        return 0;
    }
    for (pugi::xml_node tool : document.child("constants").child("newStrings").children("tool"))
    {
        const std::string name = tool.attribute("name").as_string();
        OrvFuzz::Require(labels.GetPanels().count(name + "_mic_str0") == 1);
        OrvFuzz::Require(labels.GetPanels().at(name + "_menu_str_10").second == "Voice Command");
    }
    return 0;
}
