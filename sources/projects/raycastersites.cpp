// The ray caster's life in the engine: the per-frame step, shared and
// launch casts, saved sites with their read-outs and labels, drawing, and
// the CSV and PNG exports into Documents/RayCaster.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <epoxy/gl.h>

#include "capture/capturemanager.h"
#include "capture/imagewriters/imagewriters.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace
{
// Compared with the narration player's state in SharedMode and again in CreateSiteLabel, so
// playback is handled like a live session.
constexpr int kNarrationPlaying = 2;
// Serves both as the folder below Documents and as the prefix of m_lastExportBase. The picture is
// written through that relative path, so the two uses must agree to land beside the CSV.
constexpr const char* kExportFolder = "RayCaster";
// A synchronous shared cast gives up after this many draws or this long.
constexpr int kSyncCastPasses = 64;
constexpr auto kSyncCastTime = std::chrono::seconds(5);
// AddObject and RemoveObject must be given the same group, or ClearSiteLabels would not take out
// what CreateSiteLabel put in.
constexpr const char* kPanelGroup = "Default";
constexpr float kPanelScale = 0.05f;

// The comparison is exact, with no tolerance. An identity ray transform stands for "nothing cast":
// the destructor and DeleteSavedSites send it, and SharedUpdate clears its sites on it.
bool IsIdentity(const glm::mat4& m)
{
    return m == glm::mat4(1.0f);
}

// The stream's default formatting (six significant digits).
template <typename T>
std::string Number(T value)
{
    // Large and small values switch to exponent form: 1234567.0 becomes 1.23457e+06.
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string Fixed(double value)
{
    // The largest double needs 309 digits before the point, plus a sign, the point, six decimals
    // and the terminator, so 512 bytes hold any value.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}
} // namespace

SiteLabelPanel::SiteLabelPanel(int index, const glm::vec3& modelPosition, std::function<glm::mat4()> toModel)
    : m_index(index), m_modelPosition(modelPosition), m_toModel(std::move(toModel))
{
    SetRadius(kPanelScale);
}

// Called when something moves the handle. The translation column of the world matrix is taken back
// into model space and becomes the new remembered place. Without a m_toModel function the old
// place stays.
void SiteLabelPanel::SetModelMatrix(const glm::mat4& matrix)
{
    InteractivePoint::SetModelMatrix(matrix);
    if (m_toModel)
        m_modelPosition = glm::vec3(m_toModel() * glm::vec4(glm::vec3(matrix[3]), 1.0f));
}

void SiteLabelPanel::Place(const glm::mat4& toWorld)
{
    // Goes to the base class directly. The override above would convert the world position back
    // and overwrite m_modelPosition, adding rounding error each time the project moves. Only a
    // translation and a fixed scale are set, so the project's rotation and zoom do not reach the
    // handle's own matrix.
    InteractivePoint::SetModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(toWorld * glm::vec4(m_modelPosition, 1.0f))) *
                                     glm::scale(glm::mat4(1.0f), glm::vec3(kPanelScale)));
}

bool RayCaster::IsUsableSharedTransform(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    // Finite elements can still give a determinant that overflows to infinity or underflows to
    // zero. A box scaled by 1e-20 on each axis has 1e-60, which a float stores as 0, so it is
    // refused like a flat box.
    const float det = glm::determinant(m);
    return std::isfinite(det) && det != 0.0f;
}

// The core may be null, as in tools and tests; the methods here check it before reaching for the
// engine.
RayCaster::RayCaster(Core* core) : m_core(core)
{
    m_plot.assign(256, glm::vec4(0.0f));
    m_meanProfile.assign(k_defaultSamples, 0.0f);
    m_rayProfiles.assign(1, std::vector<float>(k_defaultSamples, 0.0f));
}

RayCaster::~RayCaster()
{
    // Goes first because it needs the label list to find the panels that have to leave the scene.
    ClearSiteLabels();
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateRayCasterTransform(glm::mat4(1.0f));
    m_savedSites.clear();
    // Deleting the texture needs the GL context to be current, so a caster that has bound its
    // plane map must be destroyed on the GL thread.
    if (m_planeColorMapTexture != 0)
        glDeleteTextures(1, &m_planeColorMapTexture);
}

std::optional<ProjectIO::Project> RayCaster::MeasuredProject()
{
    // The engine's current project wins over one given with SetProject, which is used only when
    // there is none. Callers must handle the empty result.
    if (VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr)
        return current->GetProjectFile();
    if (m_hasProject)
        return m_project;
    return std::nullopt;
}

// A client that is merely recording does not count as shared: Update then still saves by itself
// and only notifies the client.
bool RayCaster::SharedMode() const
{
    const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    const NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    return (client && client->GetState() == MultiplayerClient::Connected) ||
           (narration && narration->GetState() == kNarrationPlaying);
}

GeometryRenderer* RayCaster::FrontRenderer() const
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    return current ? current->GetGrFront() : nullptr;
}

bool RayCaster::IsPlaneColorMapActive() const
{
    // Mode 3 switches the map off; other modes are slice indices, whose range BindPlaneColorMap
    // checks.
    return m_resultReady && m_planeImage && m_planeImage->GetData() && m_planeColorMapMode != 3;
}

void RayCaster::BindPlaneColorMap()
{
    if (!m_planeImage || !m_planeImage->GetData())
        return;
    if (m_planeColorMapTexture == 0)
        glGenTextures(1, &m_planeColorMapTexture);
    const glm::ivec3 size = m_planeImage->GetSize();
    // Byte size of one slice, used as the stride to the chosen one. With 4 bytes per voxel and 256
    // x 256 pixels it is 262144, so mode 2 starts at byte 524288.
    const uint64_t slice = m_planeImage->GetBytesPerVoxel() * static_cast<uint64_t>(size.x) * size.y;
    // Keeps the read below inside the image. A depth of 0 is treated as a single slice, so mode 0
    // remains valid.
    if (m_planeColorMapMode < 0 || m_planeColorMapMode >= std::max(size.z, 1))
        return;
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, m_planeColorMapTexture);
    // The slice is uploaded again at each call, so a changed mode or image needs no separate
    // invalidation. The format given here requires four bytes per voxel.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_planeImage->GetData() + slice * static_cast<uint64_t>(m_planeColorMapMode));
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, so without this
    // the texture would be incomplete. Nearest filtering also keeps neighbouring colours from
    // blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unit 0 is made active again so that later texture calls do not land on unit 5.
    glActiveTexture(GL_TEXTURE0);
}

// A finished cast is handled first, then an export request, then the shared state and the launch
// cast; the saved boxes and labels come last, so they show what this step has just changed.
void RayCaster::Update(float)
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    const bool shared = SharedMode();
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (m_resultReady)
    {
        // A result is dropped once its project is gone, and also while an export is pending, so
        // the preview and rays are not drawn during the capture.
        if (!current || m_exportRequested->load())
            ResetCast();
        else
        {
            DrawPreview(m_rayTransform, nullptr);
            if (m_needsAnalysis)
            {
                DetectSurfaces();
                // In shared mode the save is left to SharedUpdate, which waits for the session's
                // saved flag.
                if (m_autoSave && !shared)
                {
                    if (client && client->GetState() == MultiplayerClient::Recording)
                        client->UpdateIsRayCasterSaved(true);
                    // The box and the pending flag are copied before SaveSite, which clears
                    // m_pendingSave and resets the cast. Testing the member afterwards would never
                    // create a label.
                    const glm::mat4 box = m_rayTransform;
                    const bool saving = m_pendingSave != 0;
                    SaveSite();
                    if (saving)
                        CreateSiteLabel(box);
                    ResetCast();
                    SetRefreshFlags(1, 1);
                }
            }
            // The result is tested again because the auto-save above may have reset the cast.
            if (m_showRays && m_resultReady)
                DrawRays();
        }
    }
    if (m_exportRequested->load())
    {
        // One CSV per request; the request stays raised until the picture
        // is written.
        if (!m_csvWritten)
        {
            // Raised before the attempt, so a failing export is not repeated every frame. It drops
            // again once the picture task has cleared the request, which arms the next export.
            m_csvWritten = true;
            ExportCSV();
        }
    }
    else
        m_csvWritten = false;
    if (shared)
        SharedUpdate();
    // Only the first update can start the launch cast. If there is no project yet, or a session is
    // shared, the chance passes, since m_launched is set either way.
    if (!m_launched)
    {
        if (!shared && current && ConfigManager::GetBoolVariable("rayCastOnLaunch"))
            LaunchCast();
        m_launched = 1;
    }
    GeometryRenderer* front = FrontRenderer();
    if (front)
    {
        // These boxes go to the project's front renderer as they are, in model space; DrawPreview
        // by contrast multiplies the project's transform in itself.
        for (const auto& site : m_savedSites)
            DrawBox(front, nullptr, site.second.box, 0.003f);
        DrawSiteLabels(front);
    }
}

void RayCaster::LaunchCast()
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    if (!current || !current->GetTransformation())
        return;
    m_rayTransform = LaunchBox(*current->GetTransformation());
    // Without this SaveSite would return early and the auto-save in Update would neither keep nor
    // label the launch result.
    m_pendingSave = 1;
    current->CastRays();
    SetRefreshFlags(1, 1);
}

void RayCaster::SharedUpdate()
{
    const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    if (!world)
        return;
    const glm::mat4 shared = world->GetRayCasterTransform();
    // While the shared transform stays identity this runs on every update, so it has to be
    // harmless when repeated. The counter returns to 0 with the sites, so the next one is again
    // number 1 in the CSV.
    if (IsIdentity(shared))
    {
        m_savedSites.clear();
        ClearSiteLabels();
        m_siteCounter = 0;
        ResetCast();
        SetRefreshFlags(1, 1);
    }
    else if (IsUsableSharedTransform(shared) && shared != m_rayTransform &&
             (m_savedSites.empty() || shared != m_savedSites.rbegin()->second.box) && !m_enlarged)
    {
        // Reached only for a box that differs from both the current one and the last saved one.
        // The second test keeps a box that has already been saved from being cast again, even when
        // the current transform has changed since.
        m_rayTransform = shared;
        // With an attached project the box is taken over, but no cast is started here.
        if (!m_core->GetAttachedProject())
        {
            m_pendingSave = 1;
            CastSynchronously();
            SetRefreshFlags(1, 1);
        }
    }
    // SaveSite clears m_pendingSave, so a saved flag that stays raised over several updates stores
    // the site once.
    if (world->GetIsRayCasterSaved() && m_pendingSave)
    {
        const glm::mat4 box = m_rayTransform;
        SaveSite();
        CreateSiteLabel(box);
        ResetCast();
    }
}

bool RayCaster::CastSynchronously()
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    OctreeDriver* driver = current ? current->GetOctree() : nullptr;
    if (!driver)
        return false;
    // The request flag doubles as the completion signal: the loop below runs until the driver
    // reports it lowered.
    driver->SetCreateHistogram(true, 0, false);
    driver->SetGetIntenVsDis(true);
    // "maxLevel" is 1 for this cast only: the user's setting is never saved
    // with it and comes back however the cast ends.
    struct MaxLevelGuard
    {
        // The member initialiser runs before the constructor body, so the old value is read before
        // it is replaced by 1.
        int saved = ConfigManager::GetIntVariable("maxLevel");
        MaxLevelGuard() { ConfigManager::SetIntVariableInMemory("maxLevel", 1); }
        ~MaxLevelGuard() { ConfigManager::SetIntVariableInMemory("maxLevel", saved); }
    } guard;
    const auto start = std::chrono::steady_clock::now();
    // The time is checked between passes only, so one slow pass can run beyond the limit.
    for (int pass = 0; pass < kSyncCastPasses && driver->GetGetIntenVsDis() &&
                       std::chrono::steady_clock::now() - start < kSyncCastTime;
         ++pass)
    {
        driver->Update();
        driver->Draw(0, false, m_core->GetCamera());
    }
    if (driver->GetGetIntenVsDis())
    {
        // No profiles came (nothing drawn, root not loaded): no result.
        driver->SetGetIntenVsDis(false);
        Print(PRINT_WARNING, "The shared ray cast got no profiles.");
        return false;
    }
    // The guard lives until the function returns, so "maxLevel" is still 1 during the detection.
    DetectSurfaces();
    return true;
}

SiteRecord RayCaster::CurrentRecord() const
{
    SiteRecord site;
    site.thickness = m_meanThickness;
    site.meanGray = static_cast<float>(m_meanMidBandGray);
    site.porosity = m_porosity;
    site.siteGraySum = m_siteGraySum;
    site.area = m_area;
    // The sums and counts stay double: a float no longer holds every integer above 16777216, which
    // voxel data easily exceeds.
    site.midBandVoxelCount = m_midBandVoxelCount;
    site.midBandGraySum = m_midBandGraySum;
    site.box = m_rayTransform;
    return site;
}

void RayCaster::SaveSite()
{
    if (!m_pendingSave)
        return;
    // Keys rise with each save, so the map's last entry is the newest site; SharedUpdate relies on
    // this. The CSV prints the key plus one.
    m_savedSites[m_siteCounter] = CurrentRecord();
    ++m_siteCounter;
    m_pendingSave = 0;
    ResetCast();
    SetRefreshFlags(1, 1);
}

SiteReadoutInputs RayCaster::ReadoutInputs()
{
    SiteReadoutInputs in;
    std::optional<ProjectIO::Project> project = MeasuredProject();
    // The defaults returned here hold zero weight, gray and counts. The read-outs divide by some
    // of them and come out as NaN, not as an error.
    if (!project)
        return in;
    in.unit = project->GetVoxelUnit();
    in.voxelVolumeCc = VoxelVolumeCc(project->GetVoxelSize(), in.unit);
    in.micrometresPerUnit = MicrometresPerUnit(in.unit);
    const glm::ivec3 dims = project->GetProjectDimensionsInUnitVoxels();
    // The cast makes the whole product a double. A cube of 2048 voxels per side has 8589934592,
    // too many for a 32-bit int.
    in.voxelCount = static_cast<double>(dims.x) * dims.y * dims.z;
    in.totalGray = project->GetTotalGrayLevelEstimate(0);
    in.sampleWeight = project->GetSampleWeight();
    in.ratioMode = project->GetUseDensityRatio();
    in.densityRatio = project->GetGrayLevelDensityRatio();
    return in;
}

// Without ratio mode the known sample weight is shared out by gray, and a density per gray level
// is derived from it; ratio mode goes the other way, from a given ratio to the weight. Nothing
// guards the divisions, so an empty mid band or a zero area gives NaN or infinity.
SiteReadouts RayCaster::ComputeReadouts(const SiteRecord& r, const SiteReadoutInputs& in)
{
    SiteReadouts out;
    const double s = in.voxelVolumeCc;
    const double g = static_cast<double>(in.totalGray);
    const double midVolume = s * r.midBandVoxelCount;
    if (in.ratioMode)
    {
        // The voxel count cancels out, leaving gray sum x ratio x voxel volume. The voxel count in
        // the weight below cancels in the same way.
        out.midBandMass = (r.midBandGraySum / r.midBandVoxelCount) * in.densityRatio * midVolume;
        out.weight = (g / in.voxelCount) * in.densityRatio * s * in.voxelCount;
        out.density = (r.midBandGraySum / r.midBandVoxelCount) * in.densityRatio;
    }
    else
    {
        // Example: w = 2 g, G = 1000, a mid-band gray sum of 100 over 50 voxels of 0.001 cc. The
        // mass is 0.2 g, the volume 0.05 cc, the density 4 g/cc and the new ratio 0.2 / (2 x 0.05)
        // = 2. Ratio mode fed with that 2 returns the same density, 2 x 2 = 4, and the same
        // weight, 1000 x 2 x 0.001 = 2 g.
        out.midBandMass = (in.sampleWeight / g) * r.midBandGraySum;
        out.newRatio = out.midBandMass / ((r.midBandGraySum / r.midBandVoxelCount) * midVolume);
        out.weight = in.sampleWeight;
        out.density = out.midBandMass / midVolume;
    }
    // Grams per gray level times gray per square metre. With 2 g over 1000 gray, a site sum of 150
    // and an area of 0.001 m^2, this is 0.002 x 150000 = 300 g/m^2.
    out.basisWeight = (out.weight / g) * (r.siteGraySum / r.area);
    // One micrometre of thickness over one square metre is one cubic centimetre, so no further
    // factor is needed. At 500 micrometres, porosity 0.4 and 300 g/m^2 the result is about 0.67
    // cc/g.
    out.capacity = (in.micrometresPerUnit * r.thickness) * r.porosity / out.basisWeight;
    return out;
}

std::string RayCaster::ReadoutText(const SiteRecord& site, const SiteReadouts& r, const std::string& unit)
{
    // An empty unit switches the captions only; the numbers are the same. The superscript two is
    // written here as UTF-8 (C2 B2), whereas the CSV uses the single Latin-1 byte B2.
    const bool known = !unit.empty();
    return "Average Thickness: " + Fixed(site.thickness) + " " + unit + "\n" + "Basis Weight: " +
           Fixed(r.basisWeight) + " " + (known ? "g/m\xC2\xB2" : "g/unknown unit\xC2\xB2") + "\n" +
           "Average Porosity: " + Fixed(site.porosity) + "\n" + "Volumetric Density: " + Fixed(r.density) +
           " g/cc\n" + "Capacity: " + Fixed(r.capacity) + " " + (known ? "cc/g" : "unknown unit/g");
}

void RayCaster::CreateSiteLabel(const glm::mat4& box)
{
    SiteLabel label;
    label.box = box;
    const SiteRecord current = CurrentRecord();
    const SiteReadoutInputs in = ReadoutInputs();
    const SiteReadouts readouts = ComputeReadouts(current, in);
    // The derived ratio is stored in the project, so switching to ratio mode later starts from the
    // density measured here.
    if (!in.ratioMode)
        if (std::optional<ProjectIO::Project> project = MeasuredProject())
            project->SetGrayLevelDensityRatio(static_cast<float>(readouts.newRatio));
    TextEngine* text = TextEngine::GetInstance();
    LabelTextureFactory* factory = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    // Without a text engine or factory the textures stay empty, and DrawSiteLabels leaves out the
    // quad.
    if (text && factory)
    {
        const std::string readout = ReadoutText(current, readouts, in.unit);
        // Counted from the labels, not from the saved sites. It matches the CSV's site number as
        // long as both are added and cleared in step.
        const std::string number = std::to_string(m_siteLabels.size() + 1);
        const int small = text->GetFontStyleIndex("Small");
        const int medium = text->GetFontStyleIndex("Medium");
        label.readoutSize = text->GetTextSize(readout, glm::ivec4(255), small);
        label.readoutTexture = factory->GetLabelTexture(readout, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                                        small, label.readoutSize, false);
        label.numberSize = text->GetTextSize(number, glm::ivec4(255), medium);
        label.numberTexture = factory->GetLabelTexture(number, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                                       medium, label.numberSize, false);
    }
    const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    const NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    // Recording counts as a session here, unlike in SharedMode, so a recorded label gets no
    // grabbable handle.
    const bool session = client && (client->GetState() == MultiplayerClient::Connected ||
                                    client->GetState() == MultiplayerClient::Recording);
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
    if (!session && !(narration && narration->GetState() == kNarrationPlaying) && project &&
        project->GetTransformation() && scene)
    {
        ITransformation* placement = project->GetTransformation();
        // The centre of the box's top face, at local y = +1, where the rays start.
        const glm::vec3 anchor = glm::vec3(box * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
        Core* core = m_core;
        // The lambda holds the core rather than this caster and asks for the project at each call,
        // so it follows a change of project. The core must outlive the panel; without a project,
        // world and model space are taken as equal.
        label.panel = std::make_shared<SiteLabelPanel>(static_cast<int>(m_siteLabels.size()), anchor, [core]() {
            VoxelProject* current = core->GetCurrentProject();
            return current && current->GetTransformation() ? current->GetTransformation()->GetInverseCorrectedTransform()
                                                           : glm::mat4(1.0f);
        });
        label.panel->Place(placement->GetCorrectedTransform());
        scene->AddObject(label.panel, kPanelGroup);
    }
    m_siteLabels.push_back(label);
}

void RayCaster::ClearSiteLabels()
{
    ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
    for (const SiteLabel& label : m_siteLabels)
        if (label.panel && scene)
            scene->RemoveObject(label.panel, kPanelGroup);
    // Emptying the list also restarts the label numbers at 1.
    m_siteLabels.clear();
}

void RayCaster::DeleteSavedSites()
{
    // Tells the session that nothing is cast any more. The labels are not touched here;
    // ClearSiteLabels removes those.
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateRayCasterTransform(glm::mat4(1.0f));
    m_savedSites.clear();
    m_siteCounter = 0;
}

std::string RayCaster::ToLatin1(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
        {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte's high bits give the length of the sequence. A stray continuation byte or
        // an unknown lead gets 1 and counts as invalid.
        int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        uint32_t code = length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
        // A sequence cut off by the end of the string is invalid too, which keeps the loop below
        // from reading past it.
        bool valid = length > 1 && i + static_cast<size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits. The bytes CE BC give 0x0E, then (0x0E << 6) |
            // 0x3C = 0x3BC, the Greek mu, which is then mapped to B5.
            code = (code << 6) | (next & 0x3Fu);
        }
        // The micro sign's Greek twin is the unit's usual spelling.
        if (valid && code == 0x3BC)
            code = 0xB5;
        // A valid character outside Latin-1 becomes one '?' as a whole, while broken input gives
        // one per byte. At least one byte is consumed each time, so the loop ends.
        out += valid && code <= 0xFF ? static_cast<char>(code) : '?';
        i += valid ? static_cast<size_t>(length) : 1;
    }
    return out;
}

std::string RayCaster::CsvField(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field)
    {
        // Quotes inside the field are doubled, so a"b,c is written as "a""b,c".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string RayCaster::CsvText(const std::string& projectName, const std::map<int, SiteRecord>& sites,
                               const SiteReadoutInputs& in)
{
    std::string text;
    // The unit is converted before it is joined to the header, whose literals already hold Latin-1
    // bytes. In these literals \xB2 must not be followed by a hex digit, which the escape would
    // swallow.
    const std::string unit = ToLatin1(in.unit);
    if (in.unit.empty())
        text = "Filename, Site Number, Basis Weight (g/unknown unit), Average Thickness (unknown Unit), Average "
               "Porosity, Volumetric Density (g/unknown unit), Capacity (unknown unit/g), , Average Gray Level, Gray "
               "Level Sum, Cross-Sectional Area (unknown Unit),Site Gray Level / Cross-Sectional Area, Sample Weight "
               "(g), Sample Gray Level Sum\n";
    else
        text = "Filename, Site Number, Basis Weight (g/m\xB2), " + CsvField("Average Thickness (" + unit + ")") +
               ", Average Porosity, Volumetric Density (g/cc), Capacity (cc/g), , Average Gray Level, Site Gray "
               "Level Sum, Cross-Sectional Area (m\xB2), Site Gray Level / Cross-Sectional Area, Sample Weight (g), "
               "Sample Gray Level Sum\n";
    const std::string name = CsvField(ToLatin1(projectName));
    for (const auto& entry : sites)
    {
        const SiteRecord& r = entry.second;
        const SiteReadouts out = ComputeReadouts(r, in);
        // Fourteen columns, in the order of both headers; the empty eighth one is the gap between
        // the two commas. A column added here has to be added to each header.
        text += name + ", " + std::to_string(entry.first + 1) + ", " + Number(out.basisWeight) + ", " +
                Number(r.thickness) + ", " + Number(r.porosity) + ", " + Number(out.density) + ", " +
                Number(out.capacity) + ", , " + Number(r.meanGray) + ", " + Number(r.siteGraySum) + ", " +
                Number(r.area) + ", " + Number(r.siteGraySum / r.area) + ", " + Number(out.weight) + ", " +
                std::to_string(in.totalGray) + "\n";
    }
    return text;
}

bool RayCaster::ExportCSV()
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    const std::string name = current ? current->GetProjectName() : m_projectName;
    // One file-name component, whatever the project is called.
    std::string stem = QX::SafePath::ReplaceSeparatorsAndControls(name) + QX::FileSystem::GenDateTimeSecStr();
    if (!QX::SafePath::IsSafeFileName(stem))
        stem = "_" + stem;
    const boost::filesystem::path folder =
        QX::FileSystem::GetAbsolutePath(kExportFolder, QX::Location::Documents);
    boost::system::error_code error;
    // The error code form does not throw. A folder that could not be made shows up below, when the
    // file fails to open.
    boost::filesystem::create_directories(folder, error);
    // A name already taken (two exports in one second) gets a suffix.
    std::string base = stem;
    for (int k = 2; boost::filesystem::exists(folder / (base + ".csv"), error) ||
                    boost::filesystem::exists(folder / (base + ".png"), error);
         ++k)
        base = stem + "_" + std::to_string(k);
    // Set before the capture is armed, because OnExportFrame takes the picture's name from it.
    m_lastExportBase = std::string(kExportFolder) + "/" + base;

    if (CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr)
    {
        // The callback holds this caster, so it must still be alive when the frame arrives. The
        // capture is armed whether or not the CSV can be written.
        capture->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(
            glm::ivec2(k_exportImageSide), false, [this](Raster frame) { OnExportFrame(frame); }));
        capture->SetIsThumbnailCapture(true);
    }

    const boost::filesystem::path path = folder / (base + ".csv");
    const std::string text = CsvText(name, m_savedSites, ReadoutInputs());
    bool written = false;
    {
        // Binary mode keeps the line ends and the Latin-1 bytes exactly as built.
        std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
        if (file)
        {
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Closing flushes the buffer, so a late failure such as a full disk is still seen by
            // the check that follows.
            file.close();
            written = !file.fail();
        }
    }
    HUD* hud = m_core ? m_core->GetHUD() : nullptr;
    if (written)
    {
        if (hud)
            hud->ShowText("Exported CSV", 2000, 0);
    }
    else
    {
        Print(PRINT_ERROR, "Could not write the ray caster export %s.", path.string().c_str());
        if (hud)
            hud->ShowText("Could not export CSV", 2000, 0);
    }
    return written;
}

void RayCaster::OnExportFrame(Raster& frame)
{
    if (CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr)
        capture->SetIsThumbnailCapture(false);
    // Resized here, into pixels of its own: the capture's buffer is not ours
    // once this returns. The task holds the flag, not the ray caster, which
    // may be gone by the time it runs.
    const Raster resized = Resize(frame, glm::ivec2(k_exportImageSide));
    // The name is fixed now; a later export may change m_lastExportBase before the task runs.
    const std::string path = m_lastExportBase + ".png";
    std::shared_ptr<std::atomic<uint8_t>> flag = m_exportRequested;
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task(
        [resized, path, flag](std::function<void()>&) { WriteExportPicture(resized, path, *flag); }));
}

bool RayCaster::WriteExportImage(const Raster& frame, const std::string& relativePath)
{
    return WriteExportPicture(Resize(frame, glm::ivec2(k_exportImageSide)), relativePath, *m_exportRequested);
}

bool RayCaster::WriteExportPicture(const Raster& picture, const std::string& relativePath,
                                   std::atomic<uint8_t>& exportRequested)
{
    const bool written = WritePngFile(picture, relativePath, QX::Location::Documents, false);
    if (!written)
        Print(PRINT_ERROR, "Could not write the ray caster picture %s.", relativePath.c_str());
    // Cleared after the write has ended, even a failed one, or the request would stay raised and
    // block further casts' results and exports. This may run on a pool thread, hence the atomic.
    exportRequested.store(0);
    return written;
}

void RayCaster::DrawRays()
{
    GeometryRenderer* renderer = FrontRenderer();
    if (!renderer)
        return;
    const glm::vec3 a(255.0f, 255.0f, 127.0f), b(63.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < m_rayResults.size() && i < m_rayGrid.size(); ++i)
    {
        const glm::vec3& r = m_rayResults[i];
        // A negative z marks a ray that is not drawn.
        if (r.z < 0.0f)
            continue;
        // z blends from dark red at 0 to pale yellow at 1. At 0.5 the colour is (159, 127, 63),
        // fractions cut off.
        const glm::ivec4 colour(glm::ivec3(b + (a - b) * r.z), 255);
        // The grid's two coordinates are local x and z, and r.x is the height of the entry along
        // local y. The line then runs r.y along the mean normal in model space, not along the ray.
        const glm::vec3 entry = glm::vec3(m_rayTransform * glm::vec4(m_rayGrid[i].x, r.x, m_rayGrid[i].y, 1.0f));
        renderer->AddVertex(entry, 0.005f, colour);
        renderer->AddVertex(entry + r.y * m_meanNormal, 0.005f, colour);
        renderer->EndLineStrip();
    }
}

void RayCaster::DrawBox(GeometryRenderer* renderer, UserGeometrySync* sync, const glm::mat4& box, float size)
{
    if (!renderer)
        return;
    auto corner = [&](float x, float y, float z) {
        // Each corner is coloured by the signs of its local coordinates, from black at (-1, -1,
        // -1) to white at (1, 1, 1), so the box's orientation can be read off.
        renderer->AddVertex(glm::vec3(box * glm::vec4(x, y, z, 1.0f)), size,
                            glm::ivec4(x > 0 ? 255 : 0, y > 0 ? 255 : 0, z > 0 ? 255 : 0, 255));
    };
    auto end = [&]() {
        // The strip is recorded before the renderer ends it, the same order DrawPreview uses for
        // cylinders and spheres.
        if (sync)
            sync->AddLineStrip();
        renderer->EndLineStrip();
    };
    // Two closed loops of five points at the z ends, then four edges along z: twelve edges in six
    // strips.
    for (float z : {-1.0f, 1.0f})
    {
        corner(-1, -1, z);
        corner(1, -1, z);
        corner(1, 1, z);
        corner(-1, 1, z);
        corner(-1, -1, z);
        end();
    }
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
        {
            corner(x, y, -1);
            corner(x, y, 1);
            end();
        }
}

void RayCaster::DrawPreview(const glm::mat4& box, UserGeometrySync* sync)
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
    if (!current || !renderer || !current->GetTransformation())
        return;
    UserGeometrySync temporary;
    // A caller without a recorder gets a throwaway one, so the steps below need no null checks.
    UserGeometrySync* record = sync ? sync : &temporary;
    const glm::mat4 w = current->GetTransformation()->GetCorrectedTransform() * box;
    DrawBox(renderer, record, w, 0.003f);
    // Normalised so that the markers at the top corners keep a length of 0.05 in world units,
    // however tall the box is.
    const glm::vec3 up = glm::normalize(glm::vec3(w[1]));
    const glm::ivec4 grey(127);
    for (float x : {-1.0f, 1.0f})
        for (float z : {-1.0f, 1.0f})
        {
            const glm::vec3 p = glm::vec3(w * glm::vec4(x, 1.0f, z, 1.0f));
            renderer->AddVertex(p, 0.0006f, grey);
            renderer->AddVertex(p + 0.05f * up, 0.006f, grey);
            record->AddCylinderStrip();
            renderer->EndCylinderStrip();
        }
    // The analysis range runs from 0 at the top face to 1 at the bottom, so 0.25 becomes y = 0.5.
    // Four spheres mark each end of the window.
    for (float y : {1.0f - 2.0f * m_analysisRange.x, 1.0f - 2.0f * m_analysisRange.y})
        for (float x : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                renderer->AddVertex(glm::vec3(w * glm::vec4(x, y, z, 1.0f)), 0.006f, grey);
    record->AddSpheres();
    renderer->EndSpheres();
}

void RayCaster::DrawSiteLabels(GeometryRenderer* renderer)
{
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    if (!renderer || !current || !current->GetTransformation())
        return;
    ITransformation* placement = current->GetTransformation();
    const glm::mat4 model = placement->GetCorrectedTransform();
    // Panels are placed again only when the project has moved, which leaves them alone while it
    // stands still.
    if (model != m_lastModelMatrix)
        for (const SiteLabel& label : m_siteLabels)
            if (label.panel)
                label.panel->Place(model);
    m_lastModelMatrix = model;
    // Sized relative to the fitted view: 0.001 at the fit scale, 0.002 at twice that zoom.
    const float size = 0.001f * placement->GetScale() / placement->GetFitScale();
    // While an export is pending the labels show their numbers, so the sites in the picture can be
    // matched to the CSV rows.
    const bool numbers = m_exportRequested->load() != 0;
    for (const SiteLabel& label : m_siteLabels)
    {
        // The place for labels without a panel, a little outside the box's top corner. With a
        // panel, a line leads from that corner to wherever the handle has been moved.
        glm::vec3 position = glm::vec3(label.box * glm::vec4(1.3f, 1.0f, 1.3f, 1.0f));
        if (label.panel)
        {
            renderer->AddVertex(glm::vec3(label.box * glm::vec4(1.0f)), size, glm::ivec4(255));
            position = label.panel->GetModelPosition();
            renderer->AddVertex(position, size, glm::ivec4(55));
            renderer->EndLineStrip();
        }
        const std::shared_ptr<QX::Texture>& texture = numbers ? label.numberTexture : label.readoutTexture;
        const glm::ivec2 pixels = numbers ? label.numberSize : label.readoutSize;
        if (!texture)
            continue;
        renderer->AddVertex(position, size, glm::ivec4(255));
        renderer->SetQuadTexture(texture, pixels, pixels / 2);
        renderer->EndBillboards();
    }
}
