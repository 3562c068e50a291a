// Analysis over a volume project's drawn blocks: histograms,
// colocalisation and mask dilation.
#include "projects/voxelproject/voxelproject.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/tablet/tablet.h"
#include "menustates/menustatemachine.h"
#include "statesync/worldstate.h"

namespace
{
constexpr int kTransferFunctionMenu = 5;
constexpr int kHistogramTab = 0;
constexpr int kColocalisationTab = 1;

bool TabletShows(Core* core, int tab)
{
    const Tablet* tablet = core ? core->GetTablet() : nullptr;
    return tablet && tablet->IsVisible() && tablet->GetCurrentTab() == tab;
}
} // namespace

void VoxelProject::CreateHistogram()
{
    const MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if ((menus && menus->IsGivenState(kTransferFunctionMenu)) || TabletShows(core, kHistogramTab))
        m_octree.SetCreateHistogram(true, 0, false);
}

void VoxelProject::UpdateHistogram()
{
    if (TabletShows(core, kHistogramTab))
        m_octree.SetCreateHistogram(true, 0, false);
}

void VoxelProject::AutoWindow()
{
    m_octree.SetCreateHistogram(true, 1, false);
    m_octree.SetAutoWindowSaturatedPercentage(glm::vec2(0.3f, 0.0f));
}

void VoxelProject::AutoThreshold()
{
    m_octree.SetCreateHistogram(true, 2, false);
}

void VoxelProject::CalculateColoc()
{
    if (TabletShows(core, kColocalisationTab) && static_cast<int>(m_projectFile.GetChannelCount()) > 1)
        m_octree.SetCalculateColoc(true);
}

void VoxelProject::CastRays()
{
    m_octree.SetGetIntenVsDis(true);
}

void VoxelProject::SetMaskID(uint16_t id, bool count)
{
    if (roiManager)
        roiManager->SetMaskID(id);
    m_octree.SetMaskID(id);
    if (m_dvr)
        m_dvr->SetCurrentMaskID(id);
    if (count)
    {
        m_octree.SetCountVolume(true);
        CreateHistogram();
    }
    else if (m_octree.GetMaskedVolumeByID(id) != 0.0f)
    {
        CreateHistogram();
    }
    else
    {
        m_octree.ResetHistogram();
        m_octree.SetIsHistogramReady(true);
    }
    CalculateColoc();
}

void VoxelProject::DilateMasks(bool on)
{
    const std::shared_ptr<DenseVoxelRenderer> renderer = GetDVR().lock();
    if (!renderer)
        return;
    if (!on)
    {
        renderer->ClearDilationRequest();
        return;
    }
    if (!renderer->HasPaintRequest() || renderer->HasDilationRequest())
        return;
    const int channel = roiManager ? roiManager->GetMaskDilateChannel() : 0;
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    if (!render)
        return;
    const glm::vec2 range = glm::clamp(
        render->GetNativeThreshold(channel, static_cast<int>(m_projectFile.GetChannelCount()) > 1), 0.0f, 1.0f);
    renderer->RequestDilation(channel, range);
}

void VoxelProject::EstimateTotalGrayValue()
{
    m_projectFile.EstimateTotalGrayLevel();
}

void VoxelProject::UpdateMaskMVD(uint16_t, const std::vector<glm::vec4>&)
{
    // pending: projects/voxelproject
}

void VoxelProject::CreateStackForMaskMVD()
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    const int source = world ? world->GetMVDSource() : 0;
    if (source == MVD::Source2)
    {
        m_pendingMaskIds = m_octree.GetMaskedTags();
    }
    else if (source == MVD::Source3)
    {
        const std::shared_ptr<MVD::Visualization>& plot = m_mvdMap[MVD::Source3];
        if (plot)
        {
            plot->SetDataSet(MVD::LoadDataSetFromDB(
                m_projectFile.GetDBAccessor(),
                "multivariateData::" + m_projectFile.GetDBAccessor().GetInExperiment("mvdName", std::string())));
            plot->Rebuild();
        }
    }
}

void VoxelProject::CreateMeshByIntensity()
{
    if (!m_isCurrent)
        return;
    if (!m_octree.GetIsIntensityListReady())
    {
        m_octree.SetCreateHistogram(true, 3, false);
        return;
    }
    std::vector<uint16_t> values = m_octree.GetIntensityList();
    // 8-bit labels stand in the high byte of the mesh values.
    if (m_projectFile.GetDataType() == ProjectIO::UINT8)
        for (uint16_t& value : values)
            value = static_cast<uint16_t>(value << 8);
    m_octree.SetIsIntensityListReady(false);
    // pending: foundation/meshmanager
    (void)values;
}

void VoxelProject::AllowMaskDilation(bool allow)
{
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = GetDVR().lock())
        renderer->SetAllowMaskDilation(allow ? 1 : 0);
}

std::vector<std::string> VoxelProject::MaskStatisticsColumns(int channels)
{
    std::vector<std::string> columns = {"Mask ID", "Volume"};
    for (int i = 1; i <= channels; ++i)
        for (const char* measure :
             {" Min Intensity", " Max Intensity", " Sum Intensity", " Mean Intensity", " Standard Deviation"})
            columns.push_back("Ch. " + std::to_string(i) + measure);
    return columns;
}

void VoxelProject::AnnotatedMaskScatterplotPointSelected(size_t)
{
    // pending: projects/voxelproject
}

void VoxelProject::AnnotatedMaskScatterplotPointHovered(size_t)
{
    // pending: projects/voxelproject
}

std::vector<glm::vec4> VoxelProject::AnnotatedMaskScatterplotCustomizeColorsPointColors()
{
    // pending: projects/voxelproject
    return {};
}

void VoxelProject::MaskScatterplotPointSelected(size_t)
{
    // pending: projects/voxelproject
}

void VoxelProject::MaskScatterplotPointHovered(size_t)
{
    // pending: projects/voxelproject
}

std::vector<glm::vec4> VoxelProject::MaskScatterplotCustomizeColorsPointColors()
{
    // pending: projects/voxelproject
    return {};
}
