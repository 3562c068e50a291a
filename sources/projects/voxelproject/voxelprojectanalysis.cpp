// Analysis over a volume project's drawn blocks: histograms,
// colocalisation and mask dilation.
#include "projects/voxelproject/voxelproject.h"

#include <algorithm>
#include <cctype>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/tablet/tablet.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "projects/voxelproject/maskstatistics.h"
#include "qxframework/qxshader/qxshader.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

#include <epoxy/gl.h>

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

void VoxelProject::UpdateMaskMVD(uint16_t maskId, const std::vector<glm::vec4>& histogram)
{
    const glm::vec3 voxel = roiManager ? roiManager->GetRoiDimensions() : glm::vec3(0.0f);
    const std::vector<std::string> row =
        MaskStatistics::Row(maskId, m_octree.GetMaskedVolumeByID(maskId), histogram,
                            static_cast<int>(m_projectFile.GetChannelCount()), m_octree.GetAverageIntensities(),
                            voxel.x * voxel.y * voxel.z);
    m_maskStatisticsData.AddRow(std::to_string(maskId), row);
    const std::shared_ptr<MVD::Visualization>& plot = m_mvdMap[MVD::MASK_STATISTICS];
    if (!plot)
        return;
    plot->SetDataSet(m_maskStatisticsData);
    if (m_pendingMaskIds.empty())
        plot->Rebuild();
}

void VoxelProject::CreateStackForMaskMVD()
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    const int source = world ? world->GetMVDSource() : 0;
    if (source == MVD::MASK_STATISTICS)
    {
        m_pendingMaskIds = m_octree.GetMaskedTags();
    }
    else if (source == MVD::MASKS_ANNOTATIONS)
    {
        const std::shared_ptr<MVD::Visualization>& plot = m_mvdMap[MVD::MASKS_ANNOTATIONS];
        if (plot)
        {
            plot->SetDataSet(m_annotatedData);
            plot->Rebuild();
        }
    }
}

namespace
{
const char* const kWaitingOnMeshes = "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]";
} // namespace

Shader* VoxelProject::UseMeshProgram(const glm::vec2& nativeThreshold, bool colorMap)
{
    Shader* program = m_dvr ? m_dvr->GetComputeProgram(DenseVoxelRenderer::k_maskProgram) : nullptr;
    if (!program || !program->Use())
        return nullptr;
    const auto location = [program](const char* name) { return program->GetUniform(name).location; };
    glUniform1i(location("u_overlapMask"), 0);
    glUniform1i(location("u_useColorMap"), colorMap ? 1 : 0);
    glUniform2f(location("u_nativeThreshold"), nativeThreshold.x, nativeThreshold.y);
    glUniform1i(location("u_cullPaint"), 0);
    return program;
}

void VoxelProject::CreateMesh()
{
    if (!m_isCurrent)
        return;
    if (meshManager && meshManager->GetHasRunningTasks())
    {
        Print(PRINT_INFO, "%s", kWaitingOnMeshes);
        return;
    }
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    if (!render)
        return;
    const bool colorMap = render->IsOptionEnabled("COLORMAP");
    const int channel = meshManager ? meshManager->GetMarchingCubesChannel() : 0;
    const int channels = static_cast<int>(m_projectFile.GetChannelCount());
    if (meshManager && roiManager)
    {
        const ROIManager::aabbf region = roiManager->GetNormalizedRoiForMarchingCubes();
        meshManager->SetMarchingCubesRoi(region.min, region.max);
    }
    const glm::vec2 native = glm::clamp(render->GetNativeThreshold(channel, channels > 1), 0.0f, 1.0f);
    Shader* program = UseMeshProgram(native, colorMap);
    if (!program)
        return;
    if (colorMap)
    {
        const auto floatValue = [render](const char* name, float fallback) {
            const RenderSchemes::Render::FloatParameter* p = render->FindFloatParameter(name);
            return p ? p->GetValue() : fallback;
        };
        const auto vec2Value = [render](const char* name) {
            const RenderSchemes::Render::Vec2Parameter* p = render->GetVec2Parameter(name);
            return p ? p->GetValue() : glm::vec2(0.0f, 1.0f);
        };
        const auto vec4Value = [render](const char* name, const glm::vec4& fallback) {
            const RenderSchemes::Render::Vec4Parameter* p = render->GetVec4Parameter(name);
            return p ? p->GetValue() : fallback;
        };
        float contrast = floatValue("Contrast", 1.0f);
        float intensity = floatValue("Brightness", 1.0f);
        glm::vec2 threshold = vec2Value("Threshold");
        glm::vec2 window = vec2Value("Window");
        const int c = std::clamp(channel, 0, 3);
        if (channels > 1)
        {
            contrast *= vec4Value("Contrast", glm::vec4(1.0f))[c];
            if (c == 3)
            {
                intensity *= floatValue(RenderSchemes::k_fourthBrightness, 1.0f);
            }
            else
            {
                const RenderSchemes::Render::Vec3Parameter* rgb = render->GetVec3Parameter("Brightness");
                intensity *= rgb ? rgb->GetValue()[c] : 1.0f;
            }
            threshold = glm::vec2(std::max(vec4Value("RGBA Threshold Low", glm::vec4(0.0f))[c], threshold.x),
                                  std::min(vec4Value("RGBA Threshold High", glm::vec4(1.0f))[c], threshold.y));
            if (threshold.y <= threshold.x)
                threshold.x = threshold.y;
            window = glm::vec2(std::max(vec4Value("RGBA Window Low", glm::vec4(0.0f))[c], window.x),
                               std::min(vec4Value("RGBA Window High", glm::vec4(1.0f))[c], window.y));
            if (window.y <= window.x)
                window.x = window.y;
        }
        glUniform1f(program->GetUniform("u_contrast").location, contrast);
        glUniform1f(program->GetUniform("u_intensity").location, intensity);
        glUniform2f(program->GetUniform("u_threshold").location, threshold.x, threshold.y);
        glUniform2f(program->GetUniform("u_window").location, window.x, window.y);
    }
    const std::vector<uint16_t> ids = ConfigManager::GetBoolVariable("mcSingleMask") && roiManager
                                          ? std::vector<uint16_t>{roiManager->GetMaskID()}
                                          : m_octree.GetMaskedTags();
    if (meshManager)
        meshManager->CreateMeshes(m_meshSet, m_projectFile, program, ids, m_currentFrameId, false);
}

void VoxelProject::CreateMeshCallBack()
{
    ConfigManager::SetBoolVariable("positiveMask", false);
    const VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    if (!selector || !selector->ShouldUseVirtualDisplay())
        CreateMesh();
}

void VoxelProject::CreateMeshByIntensity()
{
    if (!m_isCurrent)
        return;
    if (meshManager && meshManager->GetHasRunningTasks())
    {
        Print(PRINT_INFO, "%s", kWaitingOnMeshes);
        return;
    }
    if (!m_octree.GetIsIntensityListReady())
    {
        m_octree.SetCreateHistogram(true, 3, false);
        return;
    }
    if (meshManager)
        meshManager->SetLastCreatedByIntensity(false);
    std::vector<uint16_t> values = m_octree.GetIntensityList();
    // 8-bit labels stand in the high byte of the mesh values.
    if (m_projectFile.GetDataType() == ProjectIO::UINT8)
        for (uint16_t& value : values)
            value = static_cast<uint16_t>(value << 8);
    m_octree.SetIsIntensityListReady(false);
    if (meshManager && roiManager)
    {
        const ROIManager::aabbf region = roiManager->GetNormalizedRoiForMarchingCubes();
        meshManager->SetMarchingCubesRoi(region.min, region.max);
    }
    Shader* program = UseMeshProgram(glm::vec2(0.0f, 1.0f), false);
    if (meshManager && program)
        meshManager->CreateMeshes(m_meshSet, m_projectFile, program, values, m_currentFrameId, false);
}

void VoxelProject::TiledConvolution(bool async)
{
    if (m_autoCounter)
    {
        Print(PRINT_INFO, "========== Auto counter running. ==========");
        return;
    }
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    const int channel = ConfigManager::GetIntVariable("autoCountChn");
    const float threshold =
        render ? render->GetNativeThreshold(channel, static_cast<int>(m_projectFile.GetChannelCount()) > 1).x : 0.0f;
    const glm::vec3 regionMin = roiManager ? roiManager->GetMin() : glm::vec3(0.0f);
    const glm::vec3 regionMax = roiManager ? roiManager->GetMax() : glm::vec3(0.0f);
    m_autoCounter = std::make_shared<AutoCounterDisField>(&m_octree, m_projectFile, regionMin, regionMax,
                                                          countingPointManager.get(), &m_taskQueue,
                                                          std::clamp(threshold, 1.0f / 255.0f, 1.0f), async);
    m_autoCounter->Run();
}

bool VoxelProject::AreClimbersDone() const
{
    // The manager's drawn points may be a former count's (or proofreading's):
    // only the counter itself knows whether this count has delivered.
    return !m_autoCounter || m_autoCounter->IsDelivered();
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

MVD::DataSource VoxelProject::GetCurrentMultivariateDataSource() const
{
    const StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    return static_cast<MVD::DataSource>(world ? world->GetMVDSource() : 0);
}

int VoxelProject::MaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point)
{
    return m_dvr ? MaskStatistics::KeyToMaskId(point.key) : 0;
}

int VoxelProject::AnnotatedMaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point)
{
    if (!m_dvr || m_annotatedData.variables.empty() || !m_annotatedData.variables.front())
        return 0;
    try
    {
        return m_annotatedData.variables.front()->GetValue(point.key);
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

void VoxelProject::AnnotatedMaskScatterplotPointSelected(const MVD::VisualizationPoint& point)
{
    const int id = AnnotatedMaskScatterplotPointSelectedOrHovered(point);
    const std::vector<uint16_t> tags = m_octree.GetMaskedTags();
    if (id > 0 && std::find(tags.begin(), tags.end(), id) != tags.end())
        SetMaskID(static_cast<uint16_t>(id), false);
}

void VoxelProject::AnnotatedMaskScatterplotPointHovered(const MVD::VisualizationPoint& point)
{
    AnnotatedMaskScatterplotPointSelectedOrHovered(point);
}

bool VoxelProject::AnnotatedMaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                                      std::vector<MVD::VisualizationPoint>& points)
{
    if (column != m_annotatedMaskIDColumnName)
        return false;
    const std::vector<uint16_t> tags = m_octree.GetMaskedTags();
    for (MVD::VisualizationPoint& point : points)
    {
        const int id = AnnotatedMaskScatterplotPointSelectedOrHovered(point);
        const bool masked = id > 0 && std::find(tags.begin(), tags.end(), id) != tags.end();
        point.color = masked ? glm::ivec4(MaskStatistics::MaskColor(id)) : glm::ivec4(0);
    }
    return true;
}

void VoxelProject::MaskScatterplotPointSelected(const MVD::VisualizationPoint& point)
{
    const int id = MaskScatterplotPointSelectedOrHovered(point);
    if (id > 0 && id <= 0xFFFF)
        SetMaskID(static_cast<uint16_t>(id), false);
}

void VoxelProject::MaskScatterplotPointHovered(const MVD::VisualizationPoint& point)
{
    MaskScatterplotPointSelectedOrHovered(point);
}

bool VoxelProject::MaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                             std::vector<MVD::VisualizationPoint>& points)
{
    if (column != "Mask ID")
        return false;
    for (MVD::VisualizationPoint& point : points)
    {
        // A key must start with a number (after blanks and a sign).
        size_t i = point.key.find_first_not_of(" \t\n\v\f\r");
        if (i != std::string::npos && (point.key[i] == '+' || point.key[i] == '-'))
            ++i;
        if (i == std::string::npos || i >= point.key.size() || !std::isdigit(static_cast<unsigned char>(point.key[i])))
        {
            Print(PRINT_ERROR, "Invalid mask scatterplot point");
            Print(PRINT_ERROR, "File:%s\nline:%d\n", "sources/projects/voxelproject/voxelproject", __LINE__);
            continue;
        }
        point.color = glm::ivec4(MaskStatistics::MaskColor(MaskStatistics::KeyToMaskId(point.key)));
    }
    return true;
}
