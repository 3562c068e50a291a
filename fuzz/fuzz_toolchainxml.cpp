// Tool-chain files as a host's loose resource folder may give them: the
// input as "Toolchain.xml", read by the tool factory (both sets: the display
// tools initialise their scenes, here without a GL context, so model files
// are looked up but nothing is drawn) and by the parameter reader over every
// element, each parameter asked for every type. Lookups must agree with the
// tool list, and the list must be sorted.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolfactory/toolparameterreader.h"

namespace
{
std::string s_folder;

// Every getter of every parameter, so each layout reads each type's numbers.
float Touch(const ToolParameterReader& reader)
{
    float sum = 0.0f;
    for (const auto& entry : reader.GetParameters())
    {
        const ToolParameter& p = *entry.second;
        sum += static_cast<float>(p.GetInt()) + p.GetFloat() + static_cast<float>(p.GetString().size());
        sum += p.GetVec2().x + p.GetVec3().z + p.GetVec4().w + p.GetQuat().w + p.GetMat3()[2][2] + p.GetMat4()[3][3];
        OrvFuzz::Require(reader.Has(entry.first));
    }
    return sum;
}

void Walk(const pugi::xml_node& node, int depth, float& sum)
{
    if (depth > 64)
        return;
    sum += Touch(ToolParameterReader(node));
    for (pugi::xml_node child : node.children())
        Walk(child, depth + 1, sum);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    s_folder = OrvFuzz::FreshFolder("FuzzResources");
    QX::FileSystem::AddResourcesSearchPath(s_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen((s_folder + "/Toolchain.xml").c_str(), "wb");
    OrvFuzz::Require(file != nullptr);
    if (size > 0)
        OrvFuzz::Require(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    ToolFactory factory(nullptr);
    factory.Load(std::weak_ptr<Toolchain>());
    int32_t lastOrder = INT32_MIN;
    for (const ToolListEntry& entry : factory.GetToolList())
    {
        OrvFuzz::Require(entry.order >= lastOrder);
        lastOrder = entry.order;
        std::shared_ptr<Tool> primary = factory.GetPrimaryTool(entry.name);
        std::shared_ptr<Tool> secondary = factory.GetSecondaryTool(entry.name);
        OrvFuzz::Require(primary && secondary && primary != secondary);
        OrvFuzz::Require(primary->GetOrder() == entry.order && primary->IsPrimary() && !secondary->IsPrimary());
        OrvFuzz::Require(factory.GetDisplayTool(entry.name, true) != nullptr);
        // Every event reaches the components without a controller.
        Tool::Dispatch(primary, [](const std::shared_ptr<ToolComponent>& component) {
            component->Update(0.01f);
            return component->OnButtonTouch(nullptr, nullptr, 3) || component->OnButtonPress(nullptr, nullptr, 4);
        });
    }

    pugi::xml_document document;
    if (document.load_buffer(data, size))
    {
        float sum = 0.0f;
        Walk(document, 0, sum);
        (void)sum;
    }
    return 0;
}
