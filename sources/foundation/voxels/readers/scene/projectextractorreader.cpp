#include "foundation/voxels/readers/scene/projectextractorreader.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
// Split at every space: two spaces in a row give an empty item.
std::vector<std::string> SplitAtSpaces(const std::string& text)
{
    std::vector<std::string> items(1);
    for (char c : text)
    {
        if (c == ' ')
            items.emplace_back();
        else
            items.back() += c;
    }
    return items;
}

std::string JoinWithSpaces(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? " " : "") + items[i];
    return text;
}

// The item of a value that a channel names; false, logged, when it has none.
bool ItemOf(const std::vector<std::string>& items, int channel, const std::string& parameter, std::string& item)
{
    if (channel < 0 || static_cast<size_t>(channel) >= items.size())
    {
        Print(PRINT_WARNING, "Channel %d is not among the %zu items of \"%s\"; that item is not carried.", channel,
              items.size(), parameter.c_str());
        return false;
    }
    item = items[static_cast<size_t>(channel)];
    return true;
}
} // namespace

ProjectExtractorReader::ProjectExtractorReader(Core* core)
{
    m_sceneProject = core ? core->GetProject() : nullptr;
    VoxelProject* voxels = BaseProject::ToVoxelProject(m_sceneProject);
    if (!voxels)
        return;
    m_project = voxels->GetProjectFile();
    m_projectChannels = static_cast<int>(m_project.GetChannelCount());
    m_outputChannels = m_projectChannels;
    m_voxelSize = m_project.GetVoxelSize();
}

glm::ivec3 ProjectExtractorReader::GetSize() const
{
    ROIManager* roi = m_sceneProject ? m_sceneProject->GetROIManager() : nullptr;
    if (!roi || m_projectChannels == 0)
        return glm::ivec3(0);
    return glm::ivec3(glm::ceil(roi->GetROIDimensions() / m_voxelSize));
}

int ProjectExtractorReader::GetFrameCount() const
{
    return m_projectChannels == 0 ? 0 : const_cast<ProjectIO::Project&>(m_project).GetFrameCount();
}

ProjectIO::DataType ProjectExtractorReader::GetDataType() const
{
    return m_projectChannels == 0 ? ProjectIO::UINT8 : const_cast<ProjectIO::Project&>(m_project).GetDataType();
}

ProjectIO::Channels ProjectExtractorReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(std::min(m_outputChannels, 4));
}

void ProjectExtractorReader::SetIncludedChannels(const std::vector<int>& channels)
{
    m_includedChannels.clear();
    for (int c : channels)
    {
        if (c < 0 || c >= m_projectChannels || m_includedChannels.size() == 4)
        {
            Print(PRINT_WARNING, "Channel %d cannot be extracted from a project of %d channels; it is left out.", c,
                  m_projectChannels);
            continue;
        }
        m_includedChannels.push_back(c);
    }
    m_outputChannels = m_includedChannels.empty() ? m_projectChannels : static_cast<int>(m_includedChannels.size());
}

Raster ProjectExtractorReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    ROIManager* roi = m_sceneProject ? m_sceneProject->GetROIManager() : nullptr;
    if (!roi || m_projectChannels == 0)
    {
        Print(PRINT_ERROR, "The region cannot be read: no project is open.");
        return Raster();
    }
    // The region's corner relative to the volume's centre, in voxels.
    const glm::vec3 r = roi->GetMin() / m_voxelSize;
    const glm::vec3 h = m_project.GetProjectDimensions() / m_voxelSize / 2.0f;
    const glm::vec3 start = glm::trunc(h + r) + glm::vec3(offset);
    const Raster block =
        GetCustomBlock(m_project, frame, m_project.GetPyramidHeight(), start, glm::vec3(size), false);

    bool everyChannelInOrder = static_cast<int>(m_includedChannels.size()) == m_projectChannels;
    for (size_t i = 0; everyChannelInOrder && i < m_includedChannels.size(); ++i)
        everyChannelInOrder = m_includedChannels[i] == static_cast<int>(i);
    if (m_includedChannels.empty() || everyChannelInOrder)
        return block;
    std::vector<Raster> parts;
    for (int c : m_includedChannels)
        parts.push_back(block.ExtractChannel(c));
    switch (parts.size())
    {
        case 1: return parts[0];
        case 2: return Raster::Combine(parts[0], parts[1]);
        case 3: return Raster::Combine(parts[0], parts[1], parts[2]);
        default: return Raster::Combine(parts[0], parts[1], parts[2], parts[3]);
    }
}

bool ProjectExtractorReader::CopyColorsToROIProject(VoxelProject* source, ProjectIO::Project target, int preset,
                                                    const std::vector<int>& channels)
{
    // The colour switch item name is cut from this text: presets beyond its
    // length have none.
    static const std::string k_colorSwitch = "colorSwitch::";
    if (preset < 0 || preset > 13)
    {
        Print(PRINT_ERROR, "Shader preset %d has no colour settings to carry (0 to 13).", preset);
        return false;
    }
    if (!source || channels.empty())
    {
        Print(PRINT_ERROR, "Colour settings need a source project and at least one channel.");
        return false;
    }
    ProjectIO::Project from = source->GetProjectFile();
    ProjectIO::DBAccessor sourceDB = from.GetDBAccessor();
    ProjectIO::DBAccessor targetDB = target.GetDBAccessor();

    const std::string item = k_colorSwitch.substr(static_cast<size_t>(preset));
    const std::vector<int> switches = sourceDB.GetInExperiment(item, std::vector<int>());
    std::vector<int> kept;
    for (int c : channels)
    {
        if (c >= 0 && static_cast<size_t>(c) < switches.size())
            kept.push_back(switches[static_cast<size_t>(c)]);
        else
            Print(PRINT_WARNING, "Channel %d has no entry in the colour switch list of %zu; it is not carried.", c,
                  switches.size());
    }
    targetDB.PutInExperiment(item, kept);

    RenderSchemes* schemes = source->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
    if (!render)
        return true;
    const std::map<std::string, std::string> parameters = render->ToMap();
    const std::string prefix =
        "renders" + (preset > 0 ? std::to_string(preset) : std::string()) + "::" + render->GetName() + "::";
    auto store = [&](const std::string& name, const std::string& value) {
        targetDB.PutInExperiment(prefix + name, value);
    };
    auto valueOf = [&](const std::string& name) {
        const auto it = parameters.find(name);
        return it == parameters.end() ? std::string() : it->second;
    };
    for (const auto& parameter : parameters)
    {
        const std::vector<std::string> items = SplitAtSpaces(parameter.second);
        if (items.size() != 3 && items.size() != 4)
            continue;
        if (channels.size() >= 2)
        {
            std::vector<std::string> reordered = items;
            for (size_t k = 0; k < channels.size() && k < items.size(); ++k)
                ItemOf(items, channels[k], parameter.first, reordered[k]);
            store(parameter.first, JoinWithSpaces(reordered));
            continue;
        }
        const int c = channels[0];
        std::string value;
        if (parameter.first == "u_channelContrasts" && ItemOf(items, c, parameter.first, value))
            store("u_contrast", value);
        else if (parameter.first == "u_channelThresholdsHigh")
        {
            std::string low;
            if (ItemOf(SplitAtSpaces(valueOf("u_channelThresholdsLow")), c, "u_channelThresholdsLow", low) &&
                ItemOf(items, c, parameter.first, value))
                store("u_threshold", low + " " + value);
        }
        else if (parameter.first == "u_intensity_rgb")
        {
            if (c == 3)
                store("u_intensity", valueOf("u_intensity_alpha"));
            else if (ItemOf(items, c, parameter.first, value))
                store("u_intensity", value);
        }
    }
    return true;
}

DataProvider GetProjectExtractorDataProvider(Core* core)
{
    return DataProvider(std::make_shared<ProjectExtractorReader>(core));
}
