// A volume project's view settings in a session: sending them through the
// multiplayer client, and checking and applying what peers sent.
#include <exception>
#include <memory>

#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "learningmodules/learningmodulestate.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/sharedprojectsettings.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace
{
// Sends a volume project's view settings through the multiplayer client and applies the ones read
// back from the shared world state. Sending hands each group of settings to the client, while
// receiving builds one SharedProjectSettings and works through it in order: cut planes, render
// with its variant and uniforms, channel colours, palette, transfer function. Incoming values are
// checked before use, and a refused one does not stop the groups after it. The small helpers here
// accept a null core and flag or rebuild the menus when a setting changes.
MenuStateMachine* Menus(Core* core)
{
    return core ? core->GetMenuStateMachine() : nullptr;
}

// The menus are rebuilt for the current render.
void RefreshMenus(Core* core)
{
    MenuStateMachine* menus = Menus(core);
    if (!menus)
        return;
    menus->SetShouldRegenerateNarratorMenu();
    // The mask and slider panels are rebuilt only in the project base state; in other states just
    // the narrator flag above is set.
    if (menus->IsProjectBaseState())
        if (DenseVoxelActionMenuState* state = menus->GetDenseVoxelActionMenuState())
            state->BuildMaskAndSliderPanels();
}

// Lighter than RefreshMenus: it leaves the mask and slider panels alone, for changes that keep the
// same render and variant.
void MarkMenusForRegeneration(Core* core)
{
    if (MenuStateMachine* menus = Menus(core))
        menus->SetShouldRegenerateNarratorMenu();
}

std::string CompactText(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    // Empty indentation keeps the text on one line, so ApplySharedRender can compare it with
    // received uniforms as a plain string.
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}
} // namespace

void VoxelProject::ShareProjectSettings()
{
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    LearningModuleState* learning = core ? core->GetLearningModuleState() : nullptr;
    // A narration player in state 2 or a running learning module blocks the whole send, shader
    // settings included.
    if ((narration && narration->GetState() == 2) || (learning && learning->IsRunning()))
        return;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client)
        return;
    ShareShaderSettings();
    std::vector<glm::vec4> planes = m_octree.GetCutPlaneList();
    client->UpdateCutplanes(planes);
    if (meshManager)
    {
        client->UpdateSurfaceTagOpacities(meshManager->GetTagOpacities());
        client->UpdateSurfaceGlobalOpacity(meshManager->GetSurfaceGlobalOpacity());
    }
    if (m_renderSchemes)
    {
        const TransferFunction* transfer = m_renderSchemes->GetTransferFunction();
        client->UpdateTransferFunctionColors(transfer->GetColorPoints());
        client->UpdateTransferFunctionOpacity(transfer->GetOpacityPoints());
    }
    if (m_meshSet)
    {
        // Attached projects report their transform through a separate call, and only an unattached
        // one also syncs the mesh transforms.
        if (attached)
            client->UpdateAttachedMeshTransform(m_meshSet->GetTransform());
        else
        {
            client->UpdateMeshTransform(m_meshSet->GetTransform());
            m_meshSet->SyncMeshTransforms();
        }
    }
    if (onionTrackingManager)
        onionTrackingManager->UpdateWorldState();
}

void VoxelProject::ReceiveSharedProjectSettings()
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    // The attached flag goes along because attached and unattached projects publish some values,
    // such as the mesh transform, through different client calls.
    if (world)
        ApplySharedProjectSettings(SharedProjectSettings::FromWorldState(*world, attached));
}

void VoxelProject::ApplySharedProjectSettings(const SharedProjectSettings& shared)
{
    ApplySharedCutPlanes(shared.cutPlanes);
    ApplySharedRender(shared.renderId, shared.variant, shared.uniforms);

    const glm::ivec4 current(m_channelColors[0], m_channelColors[1], m_channelColors[2], m_channelColors[3]);
    // Four times -1 leaves the local colours alone. A partly set value such as (3, -1, 2, 0)
    // differs from that and goes on to the check, which accepts or refuses all four together.
    if (shared.colorIds != glm::ivec4(-1) && shared.colorIds != current)
    {
        if (!SharedSettings::AreColorIds(shared.colorIds))
            Print(PRINT_WARNING, "Received channel colours (%d, %d, %d, %d) refused: colours are 0 to 9.",
                  shared.colorIds[0], shared.colorIds[1], shared.colorIds[2], shared.colorIds[3]);
        else
        {
            MarkMenusForRegeneration(core);
            for (int c = 0; c < 4; ++c)
            {
                // The stored id and the displayed colour change together; otherwise the comparison
                // with current would skip an update that was never shown.
                m_channelColors[static_cast<size_t>(c)] = static_cast<Colors>(shared.colorIds[c]);
                SetColorForChannel(static_cast<unsigned>(c), GetColorRGB(shared.colorIds[c]));
            }
        }
    }

    ApplySharedPalette(shared.paletteNumber, shared.paletteId, shared.paletteImage);

    if (m_renderSchemes)
    {
        TransferFunction* transfer = m_renderSchemes->GetTransferFunction();
        // The snapshot is const, so clamping and the fallback below work on copies.
        std::vector<TransferFunction::ColorPoint> colors = shared.transferColors;
        std::vector<TransferFunction::OpacityPoint> opacity = shared.transferOpacity;
        // SetPoints takes both lists at once, so a rejected list is replaced by the local one and
        // the other can still be applied.
        if (!SharedSettings::ClampTransferPoints(colors, "transfer-function colours"))
            colors = transfer->GetColorPoints();
        if (!SharedSettings::ClampTransferPoints(opacity, "transfer-function opacities"))
            opacity = transfer->GetOpacityPoints();
        transfer->SetPoints(colors, opacity);
    }
}

void VoxelProject::ApplySharedCutPlanes(const std::vector<glm::vec4>& planes)
{
    // Every loop over the ten slots is bounded: an index outside them would
    // otherwise never come round.
    const int slots = OctreeDriver::k_cutPlaneSlots;
    // Clearing and filling both move the selected slot, so it is remembered here and the last loop
    // steps back to it.
    const int kept = m_octree.GetCutplaneIndex();
    m_cutPlaneObjectActive = false;
    m_octree.ResetCutplane(false);
    if (m_meshSet)
        m_meshSet->SetCutPlaneCount(0);
    // Filling starts from slot 0, whatever was selected before.
    for (int step = 0; step < slots && m_octree.GetCutplaneIndex() != 0; ++step)
        NextCutplaneObject();
    if (planes.size() > SharedSettings::k_cutPlaneSlots)
        Print(PRINT_WARNING, "Received %zu cut planes; only the first %zu are taken.", planes.size(),
              SharedSettings::k_cutPlaneSlots);
    for (size_t i = 0; i < planes.size() && i < SharedSettings::k_cutPlaneSlots; ++i)
    {
        const glm::vec4& plane = planes[i];
        // An all-zero plane counts as unused and is skipped without moving to the next slot, so
        // gaps close up: A, zero, B puts B in the slot right after A.
        if (plane == glm::vec4(0.0f))
            continue;
        if (!SharedSettings::IsFinitePlane(plane))
        {
            Print(PRINT_WARNING, "Received cut plane %zu refused: it is not a number.", i);
            continue;
        }
        SetCutPlaneObject(plane, false);
        NextCutplaneObject();
    }
    for (int step = 0; step < slots && m_octree.GetCutplaneIndex() != kept; ++step)
        NextCutplaneObject();
}

// The order matters: the variant is checked against the render just activated, and the uniforms
// are compared with that render and loaded into it. An id or variant of -1, or empty uniforms,
// leaves that part as it is.
void VoxelProject::ApplySharedRender(int renderId, int variant, const std::string& uniforms)
{
    if (!m_renderSchemes)
        return;
    if (renderId != -1 && renderId != m_renderSchemes->GetCurrentRenderID())
    {
        // With 5 renders, ids 0 to 4 pass and 5 is refused.
        if (renderId < 0 || renderId >= m_renderSchemes->GetRenderCount())
            Print(PRINT_WARNING, "Received render %d refused: there are %d renders.", renderId,
                  m_renderSchemes->GetRenderCount());
        else
        {
            m_renderSchemes->ActivateRender(renderId, false);
            RefreshMenus(core);
        }
    }

    // Fetched only after the switch above, so the rest works on the newly active render.
    RenderSchemes::Render* render = m_renderSchemes->GetCurrentRender();
    if (!render)
        return;
    if (variant != -1 && variant != render->GetActiveVariant())
    {
        const int variants = static_cast<int>(render->GetVariants().size());
        if (variant >= 0 && variant < variants)
            render->SetActiveVariant(variant);
        else
            Print(PRINT_WARNING, "Received variant %d refused: the render has %d.", variant, variants);
        // The peer's variant is not available here: everyone falls back to
        // the first render.
        if (render->GetActiveVariant() != variant)
        {
            if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
            {
                if (attached)
                    client->UpdateAttachedShaderRenderID(0);
                else
                    client->UpdateShaderRenderID(0);
            }
        }
        RefreshMenus(core);
        // Without an ROI manager the option is set to false.
        render->EnableOption("ROI", roiManager && roiManager->GetIsRoiDrawn(), true);
    }

    // While m_adjustingUniforms is set, received values are dropped, though the render and variant
    // above have already been applied.
    if (m_adjustingUniforms || uniforms.empty())
        return;
    // Matching text ends here, which avoids a needless menu rebuild. Equal values written with
    // different spacing merely fail the match and are loaded again.
    if (uniforms == CompactText(render->Serialize()))
        return;
    MarkMenusForRegeneration(core);
    Json::Value values;
    if (!SharedSettings::ParseUniforms(uniforms, values))
        return;
    // An exception caught here ends only this step; the caller still goes on to colours, palette
    // and transfer function.
    try
    {
        render->Deserialize(values);
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "Received render values refused: %s", error.what());
        return;
    }
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    // During a capture with useHighDataQuality on, Quality is forced to its minimum. This has to
    // follow Deserialize, which could otherwise overwrite it with the peer's value.
    if (keyFrames && keyFrames->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality"))
        if (RenderSchemes::Render::FloatParameter* quality = render->FindFloatParameter("Quality"))
            quality->value = quality->min;
}

// The number is applied first and the id is then compared with the resulting palette, so the id
// wins when both are given and usable.
void VoxelProject::ApplySharedPalette(int number, const std::string& id, const Raster& image)
{
    if (!m_renderSchemes)
        return;
    if (number != -1 && number != m_renderSchemes->GetCurrentPaletteIDint())
    {
        if (!m_renderSchemes->HasPalette(number))
            Print(PRINT_WARNING, "Received palette %d refused: there is no such palette.", number);
        else
        {
            MarkMenusForRegeneration(core);
            m_renderSchemes->SetCurrentPalette(number);
        }
    }
    if (!id.empty() && id != m_renderSchemes->GetCurrentPaletteID())
    {
        MarkMenusForRegeneration(core);
        // A palette already known by this id is selected and the received picture ignored; the
        // picture is checked and added only for an unknown id.
        if (m_renderSchemes->HasPalette(id))
            m_renderSchemes->SetCurrentPalette(id);
        else if (!SharedSettings::IsPaletteImage(image))
            Print(PRINT_WARNING, "Received palette %s refused: its picture is not RGB8 or RGBA8, one slice, at "
                                 "most %d texels a side.", id.c_str(), SharedSettings::k_maxPaletteSide);
        else
            m_renderSchemes->AddPalette(id, image);
    }
    else if (id.empty() && number == -1 && m_renderSchemes->GetCurrentPaletteIDint() != 1)
        m_renderSchemes->SetCurrentPalette(0);
}
