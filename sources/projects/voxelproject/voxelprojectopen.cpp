// Making a volume project usable: its renderers (Init), binding it to a
// project file (OpenProjectFile), the store re-binding and the citation panel.
#include "projects/voxelproject/voxelproject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/molecules/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/crosshair.h"
#include "projects/dataslicerenderer.h"
#include "projects/dvidgrabber.h"
#include "projects/itransformation.h"
#include "projects/projectsettings.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "statesync/worldstate.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "vrselector/vrselector.h"

namespace
{
// One pixel of the citation panel in model units.
constexpr float k_citationPixel = 0.00015f;

std::wstring Widen(const char* path)
{
    return boost::filesystem::path(path).wstring();
}

// Only an absolute path to an existing folder of this user starts the live builder: a
// store written elsewhere must not point it at a folder of someone else's
// choosing.
bool IsUsableLiveDirectory(const std::string& folder)
{
    const boost::filesystem::path path(folder);
    struct stat info;
    // stat follows symbolic links, so the owner compared is that of the folder a link leads to,
    // not of the link. A failed stat counts as not usable.
    return path.is_absolute() && QX::FileSystem::IsDirectory(path, QX::Location::WorkingDir) &&
           ::stat(folder.c_str(), &info) == 0 && info.st_uid == ::getuid();
}
} // namespace

void VoxelProject::Init()
{
    UserCoordinateFrameTransformation* placement = new UserCoordinateFrameTransformation();
    // The project owns this raw pointer, so the old object is freed here and pointers to it from
    // before Init are no longer valid. OpenProjectFile hands the new one to the octree, so Init
    // has to come first.
    delete transformation;
    transformation = placement;
    m_dvr = std::make_shared<DenseVoxelRenderer>();
    m_dvr->Init(100, 100);
    m_dataSliceRenderer = std::make_shared<DataSliceRenderer>();
    m_dataSliceRenderer->Init();
    m_renderSchemes.reset(new RenderSchemes());
    m_crosshair = std::make_shared<Crosshair>(core);
    m_frameTimer = 0.0f;
    // 0 means that no frame has been requested yet; LoadFrame sets 1 and Update 2.
    m_frameLoadState = 0;
    transformation->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
    CardManager* cards = core ? core->GetCardManager() : nullptr;
    if (cards && cards->GetIsRestoringSharedCard().first)
    {
        ResetPositionInRoom();
        SetIsTransformationDirty(true);
    }
    if (InputManager* input = core ? core->GetInputManager() : nullptr)
        input->AddBinding(QX::KEY_F5, QX::KEY_ACTION_RELEASE,
                          new MethodInputBinding<VoxelProject>(QX::KEY_ACTION_RELEASE, this,
                                                               &VoxelProject::ToggleIsCurrent));
    const std::string foveated = ConfigManager::GetStringVariable("foveatedRendering");
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    // "Auto" leaves the choice to the selector and is off without one. Of the other values "On"
    // alone turns foveation on.
    m_dvr->SetFoveated(foveated == "Auto" ? (selector && selector->ShouldUseVirtualDisplay()) : foveated == "On");
}

// Binds the project to a file in a fixed order: octree and shader settings first, then plots and
// stores, mesh set and bounding box, then cut planes, labels, playback rate and colours. The
// project settings and transform are shared near the end, when the state has settled. Init comes
// before, as the octree is given the transformation, schemes and renderer made there.
// resetAndShare decides whether the position in the room is reset and whether that sharing takes
// place.
void VoxelProject::OpenProjectFile(const char* path, bool attached_, bool resetAndShare)
{
    (void)attached_;
    // A null path becomes empty text, since a std::string must not be built from a null pointer.
    const std::string pathText = path ? path : "";
    VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
    VolumeLibrary::LibraryEntry entry;
    if (library)
    {
        entry = library->GetEntryFromPath(pathText);
        if (!entry.local)
            library->TriggerRemoteProjectOpenedCallback(entry.name);
    }
    m_pathToProjectFile = Widen(pathText.c_str());
    m_projectFile = ProjectIO::OpenProject(pathText);
    // Callers check beforehand, but a host may hand any path: nothing below
    // may run on a file that did not open.
    if (m_projectFile.GetStatus() != ProjectIO::PS_VALID)
    {
        Print(PRINT_ERROR, "The project file %s could not be opened; the project stays empty.", pathText.c_str());
        m_isOpen = false;
        return;
    }
    m_isOpen = true;
    if (library && !entry.name.empty())
    {
        entry.creationDate = m_projectFile.GetProjectCreationTime();
        entry.dataType = ProjectIO::GetDataTypeAsString(m_projectFile.GetDataType());
        library->PutEntry(entry, std::string(), true);
    }

    const int channels = static_cast<int>(m_projectFile.GetChannelCount());
    // All four switches are set, so one left on by an earlier file goes off: two channels give on,
    // on, off, off.
    for (int c = 0; c < 4; ++c)
        m_channelSwitches[static_cast<size_t>(c)] = c < channels;
    // A lone channel is shown in white; with two or more the first is red. These defaults go in
    // before LoadSavedColorMatrix, near the end, so that saved colours can replace them.
    const Colors defaults[4] = {channels < 2 ? White : Red, Green, Blue, Violet};
    for (unsigned c = 0; c < 4; ++c)
    {
        m_channelColors[c] = defaults[c];
        SetColorForChannel(c, GetColorRGB(defaults[c]));
    }
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (keyFrames)
        keyFrames->SetAreKeyFramesActive(false);

    m_unit = m_projectFile.GetVoxelUnit();
    SetProjectName(m_projectFile.GetProjectName());
    SetColorBlindMode();

    m_octree.Init(m_projectFile, transformation, m_renderSchemes.get(), m_dvr.get(), core, attached);
    // While the project opens rather than on a mesh creation's first frames.
    if (m_dvr && meshManager && m_warmsMaskPass)
        MarchingCubes::WarmMaskPass(m_dvr->GetComputeProgram(DenseVoxelRenderer::k_maskProgram),
                                    ProjectIO::DataTypeAndChannelToRasterType(m_projectFile.GetDataType(),
                                                                              m_projectFile.GetChannelCount()));
    LoadMaskColorMap(1);
    if (keyFrames && keyFrames->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality"))
    {
        m_octree.SetForceHighRes(true);
        // Called before foveation is switched off below, so that the key frame manager still finds
        // it as it was set.
        keyFrames->SaveStrideAndFoveation(this);
        if (m_dvr)
            m_dvr->SetFoveated(false);
    }
    // Made once: a file that already carries a hash keeps it.
    if (m_projectFile.GetBlockHash().empty())
        m_projectFile.CreateBlockHash();

    if (m_renderSchemes)
    {
        // The stored settings come first and the COLORRGB option after them, so the file's channel
        // count decides that option whatever was saved.
        m_renderSchemes->LoadShaderSettings(m_projectFile, 0);
        for (int render : {0, 1, 3})
            if (RenderSchemes::Render* r = m_renderSchemes->GetRender(render))
                r->EnableOption("COLORRGB", channels > 1, false);
    }
    const glm::mat4 annotationFrame = m_projectFile.GetSWCTransform();
    if (swcManager)
        swcManager->SetTransform(annotationFrame);
    if (pdbManager)
        pdbManager->SetTransform(annotationFrame);
    BuildPlots(m_projectFile.GetDBAccessor());
    m_blockSelector = std::make_shared<BlockSelector>(this, core);
    InjectStores();
    if (swcManager && swcManager->GetProofreadMode())
        swcManager->ReadJSON(this);

    m_stackSize = GetStackSize();
    m_frameCount = m_projectFile.GetFrameCount();
    if (m_dvr)
        m_dvr->SetVoxelSize(m_projectFile.GetVoxelSize());
    m_meshSet = std::make_shared<MeshSet>(core, attached);
    if (meshManager)
    {
        // The mesh manager gets its store before it restores the layout, and the layout is
        // restored before the box is chosen below, because HasMeshes and GetBoundingBox ask the
        // mesh set about it.
        meshManager->InjectDB(m_projectFile.GetDBAccessor(), m_projectFile.GetPathToMeshes(),
                              m_projectFile.IsSigned());
        meshManager->RestoreMeshSetLayout(m_meshSet);
    }
    if (transformation)
    {
        // A file with no volume but with meshes takes its box from the meshes. Any other gets a
        // box centred on the origin: a stack of (100, 80, 20) reaches from (-50, -40, -10) to (50,
        // 40, 10).
        if (m_stackSize == glm::vec3(0.0f) && m_meshSet->HasMeshes())
        {
            const std::pair<glm::vec3, glm::vec3> box = m_meshSet->GetBoundingBox();
            transformation->SetBoundingBox(box.first, box.second);
            m_meshOnly = true;
        }
        else
        {
            transformation->SetBoundingBox(-0.5f * m_stackSize, 0.5f * m_stackSize);
        }
    }
    if (resetAndShare && transformation)
    {
        // Done after the box is set, so that the placement can use the file's real size.
        ResetPositionInRoom();
        SetIsTransformationDirty(true);
    }
    if (m_meshOnly && meshManager)
        meshManager->ApplyMeshOnlyAdjustment(transformation->GetMatrix());
    else
        AlignMeshSet();
    // The last of the mesh steps, because AlignMeshSet has to store the transform that the loading
    // keeps.
    if (meshManager)
        meshManager->LoadMeshes(m_meshSet);

    ObjectScene* scene = core ? core->GetObjectScene() : nullptr;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    // The scale bar is left out for a project that is not the current one and during a connected
    // session.
    if (m_isCurrent && ConfigManager::GetBoolVariable("scaleBar") &&
        !(client && client->GetState() == MultiplayerClient::Connected) && measuringToolManager)
    {
        measuringToolManager->ResetScaleBar();
        if (scene && measuringToolManager->GetScaleBar())
            scene->AddObject(measuringToolManager->GetScaleBar(), "Default");
    }

    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    const std::vector<glm::vec4> planes = db.GetInExperiment("cutPlaneList", std::vector<glm::vec4>());
    for (const glm::vec4& plane : planes)
    {
        // Each plane goes into the current slot and the selection then moves on; the mesh set gets
        // the same slot index before that move. After the last plane the selection stands one slot
        // too far, and PreviousCutplane below takes it back: with two planes it ends on the
        // second.
        m_octree.SetCutPlaneObject(plane, resetAndShare);
        m_meshSet->SetCutPlane(plane, m_octree.GetCutplaneIndex());
        m_octree.NextCutplane();
    }
    m_octree.PreviousCutplane();

    if (core)
        core->LoadFontStyles();
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetAreHiddenToolsDirty(true);
    if (labelManager)
    {
        // A damaged label record costs the labels read after it, not the
        // project.
        try
        {
            labelManager->InjectDB(m_projectFile.GetDBAccessor());
        }
        catch (const std::exception& error)
        {
            Print(PRINT_ERROR, "The project's labels could not all be read (%s).", error.what());
        }
    }
    const std::string citation = m_projectFile.GetCitation();
    if (!citation.empty() && core)
        BuildCitationPanel(citation);

    // The current index is the fallback, so a file without a saved rate keeps it. A stored index
    // outside the table is reported and dropped instead of being wrapped as in SetFrameHzIndex.
    const int32_t rate = ProjectIO::DBGetInt(
        db, ProjectSettings::PresetItem(ProjectSettings::k_rateItem, m_shaderPreset), m_frameHzIndex);
    if (ProjectSettings::IsValidRateIndex(rate, m_frameHz.size()))
        m_frameHzIndex = rate;
    else
        Print(PRINT_WARNING, "The stored playback rate index %d is not one of 0 to %zu; ignored.", rate,
              m_frameHz.size() - 1);
    LoadSavedColorMatrix(true);
    if (roiManager)
        roiManager->InjectDB(m_projectFile.GetDBAccessor());
    m_autoTracker = std::make_shared<AutoTracker>(core, attached);
    m_autoTracker->InjectDB(m_projectFile.GetDBAccessor());

    // A file that names no live folder passes without a message; a folder that is refused is
    // logged, and the project still opens as an ordinary one.
    const std::string live = m_projectFile.GetLiveAcquisitionDirectory();
    if (!live.empty() && IsUsableLiveDirectory(live))
        MakeLiveProject();
    else if (!live.empty())
        Print(PRINT_WARNING, "The stored live folder %s is not an absolute path to a folder; not followed.",
              live.c_str());

    if (resetAndShare)
    {
        // Comes after the saved rate and colours have been read, so that sharing works from the
        // file's values and not from the defaults.
        ShareProjectSettings();
        if (client && transformation)
        {
            if (attached)
                client->UpdateAttachedProjectTransform(transformation->GetMatrix());
            else
                client->UpdateProjectTransform(transformation->GetMatrix());
        }
    }
    EstimateTotalGrayValue();
    m_projectFile.EstimateHistogram();
    m_citation = citation;
    m_currentExperiment = db.GetCurrentExperiment();
    if (m_currentExperiment.empty())
        m_currentExperiment = "default";
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    if (world && transformation)
        transformation->SetMirrorMode(world->IsMirrorModeEnabled());
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    // A narration or learning module that is under way keeps its display image; otherwise an image
    // left from before is cleared.
    if (narration && narration->GetState() == 0 && !core->GetLearningModuleState()->IsRunning())
        core->GetSupplementalFileManager()->SetDisplayImage(std::string());
}

// Sets up three plots in the same place: the annotation data set as shared with peers, the same
// data tied to the masks, and the mask statistics. The first two need a stored data set; the third
// is made whether or not there is one.
void VoxelProject::BuildPlots(const ProjectIO::DBAccessor& db)
{
    const glm::mat4 beside = glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f));
    // Returns the existing plot when a file is opened again, so pointers to it held elsewhere stay
    // valid; its data and callbacks are then set anew.
    const auto plot = [this](MVD::DataSource source) {
        std::shared_ptr<MVD::Visualization>& entry = m_mvdMap[source];
        if (!entry)
            entry = std::make_shared<MVD::Visualization>(core, MVD::DataSet(), m_mvdPickGroup);
        return entry;
    };
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    const std::string name = db.GetInExperiment("mvdName", std::string());
    MVD::DataSet stored;
    try
    {
        // If reading throws, stored stays empty and the file is treated as one without a data set;
        // the project still opens.
        stored = MVD::LoadStoredDataSet(db, name);
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "The stored multivariate data set \"%s\" cannot be read: %s", name.c_str(), error.what());
    }
    m_annotatedData = stored;
    if (stored.variables.empty())
    {
        // UpdateSharedPlot takes source 0 as no plot, so peers do not go on updating one from an
        // earlier file.
        if (client)
            client->UpdateMVDSource(0);
    }
    else
    {
        const std::shared_ptr<MVD::Visualization> shared = plot(MVD::ANNOTATION);
        shared->SetDataSet(stored);
        shared->GetFrame()->SetModelMatrix(beside);
        // The axes are read before Rebuild, so that the points are laid out on the chosen ones.
        // SaveAnnotationMVDAxisIndex is what writes them.
        shared->LoadAxisIndex(db);
        shared->Rebuild();
        if (client)
        {
            client->UpdateMVDSource(1);
            client->UpdateMVDTransform(shared->GetFrame()->GetModelMatrix());
            client->UpdateMVDAxisIndex(shared->GetAxisIndex());
        }
        if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr)
            if (InteractiveObjectPtr node = shared->GetFrame())
                scene->AddObject(node, "Default");
        const std::shared_ptr<MVD::Visualization> annotated = plot(MVD::MASKS_ANNOTATIONS);
        annotated->SetDataSet(stored);
        annotated->GetFrame()->SetModelMatrix(beside);
        // The callbacks hold this project's raw pointer, so a plot kept alive elsewhere must not
        // call them once the project is gone.
        annotated->SetOnPointSelected(
            [this](const MVD::VisualizationPoint& point) { AnnotatedMaskScatterplotPointSelected(point); });
        annotated->SetOnPointHovered(
            [this](const MVD::VisualizationPoint& point) { AnnotatedMaskScatterplotPointHovered(point); });
        annotated->SetCustomizeColors([this](const std::string& column, std::vector<MVD::VisualizationPoint>& points) {
            return AnnotatedMaskScatterplotCustomizeColorsPointColors(column, points);
        });
        // The first column is taken as the one with the mask ids. In this branch the list has at
        // least one variable, so front() is valid.
        m_annotatedMaskIDColumnName = stored.variables.front()->GetName();
    }
    const std::shared_ptr<MVD::Visualization> masks = plot(MVD::MASK_STATISTICS);
    masks->GetFrame()->SetModelMatrix(beside);
    masks->SetOnPointSelected([this](const MVD::VisualizationPoint& point) { MaskScatterplotPointSelected(point); });
    masks->SetOnPointHovered([this](const MVD::VisualizationPoint& point) { MaskScatterplotPointHovered(point); });
    masks->SetCustomizeColors([this](const std::string& column, std::vector<MVD::VisualizationPoint>& points) {
        return MaskScatterplotCustomizeColorsPointColors(column, points);
    });
    // The columns depend on the file's channel count and are created here by name alone, without
    // values.
    std::vector<MVD::VariablePtr> columns;
    for (const std::string& column : MaskStatisticsColumns(static_cast<int>(m_projectFile.GetChannelCount())))
        columns.push_back(std::make_shared<MVD::FloatVariable>(column));
    m_maskStatisticsData = MVD::DataSet("Mask Statistics", columns);
    masks->SetDataSet(m_maskStatisticsData);
}

void VoxelProject::InjectStores()
{
    // Each manager gets a handle of its own, in this order.
    const auto store = [this] { return m_projectFile.GetDBAccessor(); };
    if (core)
        core->GetNarrationPlayer()->InjectDB(store());
    if (drawingManager)
        drawingManager->InjectDB(store());
    if (countingPointManager)
        countingPointManager->InjectDB(store());
    if (countProofreader)
        countProofreader->InjectDB(store());
    if (pointTraceManager)
        pointTraceManager->InjectDB(store());
    if (measuringToolManager)
        measuringToolManager->InjectDB(store());
    if (swcManager)
        swcManager->InjectDB(store());
    if (onionTrackingManager)
        onionTrackingManager->InjectDB(store());
    if (decoratorToolManager)
        decoratorToolManager->InjectDB(store());
    if (dvidGrabber)
        dvidGrabber->InjectDB(store());
    if (meshReviewPointManager)
        meshReviewPointManager->InjectDB(store());
    if (cutPlaneManager)
        cutPlaneManager->LoadFromDB(store());
    if (pdbManager)
        pdbManager->InjectDB(store());
    // The attached project leaves the key frames to the current one.
    if (core && !attached)
        core->GetKeyFrameManager()->InjectDB(std::make_shared<ProjectIO::DBAccessor>(store()));
}

// The shift depends on the box's extent, not on where it lies. For a box from (-50, -40, -10) to
// (50, 40, 10) it is (-50, -40, -10), which moves the mesh origin, voxel (0, 0, 0), onto the low
// corner of the volume.
void VoxelProject::AlignMeshSet()
{
    // Meshes given in voxels from the origin sit on the centred volume.
    if (!m_meshSet || !transformation)
        return;
    const ITransformation::Box box = transformation->GetBoundingBox();
    const glm::mat4 centred = glm::translate(glm::mat4(1.0f), -(box.second - box.first) / 2.0f);
    m_meshSet->SetTransform(centred, false);
    // Stored, so that loading the meshes keeps the set where it is now.
    if (meshManager)
        meshManager->SaveOpeningMeshSetTransform(centred);
}

void VoxelProject::MakeLiveProject()
{
    // Once this pointer is set, Update calls FollowLiveProject and the builder's own Update on
    // each pass. The builder reaches this project's octree through a raw pointer.
    m_liveProjectBuilder = std::make_shared<LiveProjectBuilder>(m_projectFile, &m_octree);
}

void VoxelProject::ReinjectDB()
{
    if (!m_isOpen)
        return;
    if (swcManager)
        swcManager->InjectDB(m_projectFile.GetDBAccessor());
    if (pdbManager)
        pdbManager->InjectDB(m_projectFile.GetDBAccessor());
    // A new mesh set replaces the old one, so that meshes of the earlier binding are not mixed
    // with those loaded below.
    m_meshSet = std::make_shared<MeshSet>(core, attached);
    AlignMeshSet();
    if (meshManager)
    {
        meshManager->InjectDB(m_projectFile.GetDBAccessor(), m_projectFile.GetPathToMeshes(),
                              m_projectFile.IsSigned());
        meshManager->RestoreMeshSetLayout(m_meshSet);
        meshManager->LoadMeshes(m_meshSet);
    }
    if (cutPlaneManager)
        cutPlaneManager->LoadFromDB(m_projectFile.GetDBAccessor());
}

void VoxelProject::BuildCitationPanel(const std::string& citation)
{
    std::string text = "<b>Citation</b><n>";
    for (char c : citation)
    {
        // Dropping the carriage return makes both kinds of line end give a single break: "A\r\nB"
        // comes out the same as "A\nB".
        if (c == '\r')
            continue;
        if (c == '\n')
            text += "<n>";
        else
            text += c;
    }
    TextEngine* engine = TextEngine::GetInstance();
    engine->SetDPI(72, 72);
    const int style = engine->GetFontStyleIndex("Large");
    const glm::ivec2 size = engine->GetTextSize(text, glm::ivec4(255), style);
    // The text's size plus 50 pixels each way: text of 400 by 120 gives a panel of 450 by 170.
    m_citationPanelSize = size + glm::ivec2(50);
    // Update draws the panel only when this texture exists, so without a factory no new panel
    // appears.
    if (LabelTextureFactory* labels = core->GetLabelTextureFactory())
        m_citationLabelTexture = labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.01f), style,
                                                         m_citationPanelSize, true);
    m_citationBackgroundTexture = QX::TextureManager::GetInstance()->GetTexture("citationBackground.pvr", true);
}

// Draws three parallel planes below the low y side of the box: the label, the background, and the
// label again with x swapped, at 0.01, 0.009 and 0.008 under it, times s. The background lies
// between the two labels, so the text can be read from either side and no two planes share a
// depth.
void VoxelProject::DrawCitationPanel()
{
    GeometryRenderer* geometry = GetGrFront();
    if (!geometry || !transformation || !m_citationLabelTexture)
        return;
    const float w = static_cast<float>(m_citationPanelSize.x);
    const float h = static_cast<float>(m_citationPanelSize.y);
    const float s = transformation->GetLengthScale(1.0f);
    const glm::vec3 low = transformation->GetBoundingBox().first;
    // The low corner plus the half width, so that the panel starts at the edge of the box: with s
    // = 1 and 400 pixels the half width is 0.06 and the panel runs from low.x to low.x + 0.12.
    const float cx = low.x + k_citationPixel * w * s;
    const float cz = low.z + k_citationPixel * h * s;
    const glm::ivec4 white(255);
    const auto plane = [&](float y, float hx, float hz, bool swapX, const std::shared_ptr<QX::Texture>& texture,
                           const glm::ivec2& size) {
        // Swapping the two ends mirrors the picture in x, which makes it read correctly from
        // behind.
        const float x0 = swapX ? cx + hx : cx - hx;
        const float x1 = swapX ? cx - hx : cx + hx;
        // The first vertex takes the texture's first row: the picture's top
        // for one read from a file, its bottom for the label, which was
        // drawn through a frame buffer.
        const float firstRow = texture->bottomRowFirst ? cz - hz : cz + hz;
        const float lastRow = texture->bottomRowFirst ? cz + hz : cz - hz;
        geometry->AddVertex(glm::vec3(x0, y, firstRow), 0.0f, white);
        geometry->AddVertex(glm::vec3(x1, y, firstRow), 0.0f, white);
        geometry->AddVertex(glm::vec3(x0, y, lastRow), 0.0f, white);
        geometry->SetQuadTexture(texture, size, size / 2);
        geometry->EndPlanes();
    };
    const glm::ivec2 pixels = m_citationPanelSize;
    // The background reaches 0.0015 further than the label on each side, so it shows as a border
    // around it. If it could not be loaded, the two label planes are still drawn.
    if (m_citationBackgroundTexture)
        plane(low.y - 0.009f * s, (k_citationPixel * w + 0.0015f) * s, (k_citationPixel * h + 0.0015f) * s, false,
              m_citationBackgroundTexture, pixels + glm::ivec2(10));
    plane(low.y - 0.01f * s, k_citationPixel * w * s, k_citationPixel * h * s, false, m_citationLabelTexture, pixels);
    plane(low.y - 0.008f * s, k_citationPixel * w * s, k_citationPixel * h * s, true, m_citationLabelTexture, pixels);
}
