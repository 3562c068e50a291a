// Channel colours, the colour matrix, colour-blind mode, the mask colour map
// and shader presets of a volume project.
#include <epoxy/gl.h>

#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/projectsettings.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
struct ColorEntry
{
    const char* name;
    glm::vec3 rgb;
};

const ColorEntry k_colors[ProjectSettings::k_colorIds] = {
    {"red", glm::vec3(1.0f, 0.0f, 0.0f)},       {"orange", glm::vec3(1.0f, 0.4f, 0.0f)},
    {"yellow", glm::vec3(1.0f, 0.933f, 0.0f)},  {"green", glm::vec3(0.0f, 1.0f, 0.0f)},
    {"light blue", glm::vec3(0.0f, 0.6f, 1.0f)}, {"blue", glm::vec3(0.0f, 0.0f, 1.0f)},
    {"violet", glm::vec3(0.67f, 0.286f, 0.67f)}, {"white", glm::vec3(1.0f, 1.0f, 1.0f)},
    {"grey", glm::vec3(0.31f, 0.31f, 0.31f)},    {"black", glm::vec3(0.0f, 0.0f, 0.0f)},
};

const char* const k_legacyColorItem = "colorMatrix";

bool NarrationPlaying(Core* core)
{
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    return narration && narration->GetState() == 2;
}

bool RefuseChannel(unsigned channel, const char* operation)
{
    if (ProjectSettings::IsValidChannel(channel))
        return false;
    Print(PRINT_WARNING, "%s: there is no channel %u (channels are 0 to 3).", operation, channel);
    return true;
}
} // namespace

std::string VoxelProject::GetColorNameStr(int id)
{
    return ProjectSettings::IsValidColorId(id) ? std::string(k_colors[id].name) : std::string();
}

VoxelProject::Colors VoxelProject::GetColorTypeFromStr(const std::string& name)
{
    for (int id = 0; id < ProjectSettings::k_colorIds; ++id)
        if (name == k_colors[id].name)
            return static_cast<Colors>(id);
    return Black;
}

glm::vec3 VoxelProject::GetColorRGB(int id)
{
    return ProjectSettings::IsValidColorId(id) ? k_colors[id].rgb : k_colors[Black].rgb;
}

glm::vec3 VoxelProject::GetColorForChannel(unsigned channel) const
{
    if (RefuseChannel(channel, "GetColorForChannel"))
        return glm::vec3(0.0f);
    return glm::vec3(m_colorMatrix[static_cast<int>(channel)]);
}

int VoxelProject::GetColorIdForChannel(unsigned channel) const
{
    if (RefuseChannel(channel, "GetColorIdForChannel"))
        return Black;
    return m_channelColors[channel];
}

bool VoxelProject::GetChannelSwitch(unsigned channel) const
{
    return ProjectSettings::IsValidChannel(channel) && m_channelSwitches[channel];
}

void VoxelProject::SetColorForChannel(unsigned channel, const glm::vec3& rgb)
{
    if (RefuseChannel(channel, "SetColorForChannel"))
        return;
    m_colorMatrix[static_cast<int>(channel)] = glm::vec4(rgb, 1.0f);
    // Switched-off channels keep their colours here, not in the renderer.
    glm::mat4 switched = m_colorMatrix;
    for (int c = 0; c < ProjectSettings::k_channels; ++c)
        switched[c] *= m_channelSwitches[static_cast<size_t>(c)] ? 1.0f : 0.0f;
    if (m_dvr)
        m_dvr->SetColorMatrix(switched);
}

void VoxelProject::SetColorIdForChannel(unsigned channel, int id)
{
    if (RefuseChannel(channel, "SetColorIdForChannel"))
        return;
    if (!ProjectSettings::IsValidColorId(id))
    {
        Print(PRINT_WARNING, "SetColorIdForChannel: there is no colour %d (colours are 0 to 9).", id);
        return;
    }
    if (NarrationPlaying(core))
        return;
    m_channelColors[channel] = static_cast<Colors>(id);
    SetColorForChannel(channel, k_colors[id].rgb);
    const glm::ivec4 ids(m_channelColors[0], m_channelColors[1], m_channelColors[2], m_channelColors[3]);
    if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
        client->UpdateColorMatrix(ids);
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (WristChannelToggles* toggles = menus ? menus->GetWristMenu() : nullptr)
        toggles->Refresh();
}

void VoxelProject::ToggleColorChannelSwitch(unsigned channel)
{
    if (ProjectSettings::IsValidChannel(channel))
        m_channelSwitches[channel] = !m_channelSwitches[channel];
    SetColorForChannel(0, GetColorForChannel(0));
}

void VoxelProject::SetColorBlindMode()
{
    if (!ConfigManager::GetBoolVariable("useColorBlindMode"))
        return;
    const int channels = GetChannelCount();
    if (channels > 1)
    {
        SetColorIdForChannel(0, Violet);
        SetColorIdForChannel(1, Yellow);
    }
    if (channels > 2)
        SetColorIdForChannel(2, LightBlue);
    if (channels > 3)
        SetColorIdForChannel(3, Blue);
}

void VoxelProject::LoadSavedColorMatrix(bool migrate)
{
    if (m_projectFile.GetStatus() != ProjectIO::PS_VALID)
        return;
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    if (migrate)
    {
        for (int preset = 0; preset < 3; ++preset)
        {
            const std::string legacyKey = db.ScopedKey(ProjectSettings::PresetItem(k_legacyColorItem, preset));
            if (legacyKey.empty())
                continue;
            std::vector<int> list = ProjectIO::DBGetIntVector(db, legacyKey, {});
            db.Delete(ProjectSettings::PresetItem(k_legacyColorItem, preset));
            if (list.empty())
                continue;
            if (GetChannelCount() == 1)
                list[0] = White;
            ProjectIO::DBPutIntVector(
                db, db.ScopedKey(ProjectSettings::PresetItem(ProjectSettings::k_colorItem, preset)), list);
        }
    }
    const std::string key = db.ScopedKey(ProjectSettings::PresetItem(ProjectSettings::k_colorItem, m_shaderPreset));
    if (key.empty())
        return;
    const std::vector<int> stored = ProjectIO::DBGetIntVector(db, key, {});
    if (stored.empty() || ConfigManager::GetBoolVariable("useColorBlindMode"))
        return;
    const std::vector<int> ids = ProjectSettings::ApplicableColorIds(stored, key);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        m_channelColors[i] = static_cast<Colors>(ids[i]);
        SetColorForChannel(static_cast<unsigned>(i), k_colors[ids[i]].rgb);
    }
}

void VoxelProject::LoadMaskColorMap(int map)
{
    if (map < 0 || map > 255)
    {
        Print(PRINT_WARNING, "LoadMaskColorMap: there is no mask colour map %d (maps are 0 to 255).", map);
        return;
    }
    if (m_projectFile.GetStatus() != ProjectIO::PS_VALID)
        return;
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    const std::string item = "maskColorMap::" + std::to_string(map);
    Raster raster = ProjectIO::DBGetRaster(db, db.ScopedKey(item), Raster());
    if (!ProjectSettings::IsMaskColorMap(raster))
    {
        if (raster.Valid())
            Print(PRINT_WARNING, "The stored mask colour map %d is not 256 x 256 RGBA; it is built again.", map);
        m_projectFile.UpdateMaskColorMap(m_projectFile.GetCurrentExperiment(), {}, {}, static_cast<uint8_t>(map));
        raster = ProjectIO::DBGetRaster(db, db.ScopedKey(item), Raster());
    }
    if (!ProjectSettings::IsMaskColorMap(raster))
    {
        Print(PRINT_ERROR, "The mask colour map %d of the project could not be built.", map);
        return;
    }
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    texture->Bind(7);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, ProjectSettings::k_maskColorMapSide,
                 ProjectSettings::k_maskColorMapSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, raster.GetData());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    texture->Unbind();
    texture->width = ProjectSettings::k_maskColorMapSide;
    texture->height = ProjectSettings::k_maskColorMapSide;
    if (m_dvr)
        m_dvr->SetMaskColorMap(texture);
}

uint32_t VoxelProject::GetMaskColorByID(uint16_t id) const
{
    return roiManager ? roiManager->GetMaskColorByID(id) : 0;
}

bool VoxelProject::HasShaderPreset(int preset)
{
    if (!ProjectSettings::IsValidPreset(preset) || m_projectFile.GetStatus() != ProjectIO::PS_VALID)
        return false;
    const int32_t absent = 2147483647;
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    return ProjectIO::DBGetInt(db, ProjectSettings::PresetRendererItem(preset), absent) != absent;
}

void VoxelProject::SetShaderPreset(int preset)
{
    if (!ProjectSettings::IsValidPreset(preset))
    {
        Print(PRINT_WARNING, "There is no shader preset %d (presets are 0 to 9).", preset);
        return;
    }
    m_shaderPreset = preset;
    if (!HasShaderPreset(preset))
        return;
    if (m_renderSchemes)
        m_renderSchemes->LoadShaderSettings(m_projectFile, preset);
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    const int32_t rate =
        ProjectIO::DBGetInt(db, ProjectSettings::PresetItem(ProjectSettings::k_rateItem, preset), m_frameHzIndex);
    if (ProjectSettings::IsValidRateIndex(rate, m_frameHz.size()))
        m_frameHzIndex = rate;
    else
        Print(PRINT_WARNING, "The stored playback rate index %d of preset %d is not one of 0 to %zu; ignored.", rate,
              preset, m_frameHz.size() - 1);
    LoadSavedColorMatrix(false);
    ShareShaderSettings();
}

void VoxelProject::ShareShaderSettings() const
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client || !m_renderSchemes)
        return;
    const int render = m_renderSchemes->GetCurrentRenderID();
    if (attached)
        client->UpdateAttachedShaderRenderID(render);
    else
        client->UpdateShaderRenderID(render);
    if (RenderSchemes::Render* current = m_renderSchemes->GetCurrentRender())
    {
        if (attached)
            client->UpdateAttachedShaderVariant(current->GetActiveVariant());
        else
            client->UpdateShaderVariant(current->GetActiveVariant());
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        const std::string text = Json::writeString(writer, current->Serialize());
        if (attached)
            client->UpdateAttachedShaderUniforms(text);
        else
            client->UpdateShaderUniforms(text);
    }
    const glm::ivec4 ids(m_channelColors[0], m_channelColors[1], m_channelColors[2], m_channelColors[3]);
    if (attached)
    {
        client->UpdateAttachedColorMatrix(ids);
        client->UpdateNewAttachedColorPalette(m_renderSchemes->GetCurrentPaletteID());
    }
    else
    {
        client->UpdateColorMatrix(ids);
        client->UpdateNewColorPalette(m_renderSchemes->GetCurrentPaletteID());
        client->UpdateRasterPalette(m_renderSchemes->GetRaster());
    }
}
