// A volume project's cut planes and slab, and the explicit saving of its
// view settings (render settings, colours, playback rate, cut planes and
// their colours) with the library thumbnail made at the first save.
#include <exception>
#include <memory>

#include "capture/capturemanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/projectsettings.h"
#include "projects/sharedprojectsettings.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace
{
// OpenProjectFile reads the planes back under this same name, spelled out there as a literal, so a
// rename on one side alone would leave saved planes unread.
const char* const k_cutPlaneItem = "cutPlaneList";
const char* const k_cutPlaneColorItem = "cutPlanesColorList";
constexpr int k_thumbnailSide = 135;

// One save step: a write that fails or throws is logged with its item, and
// the other steps still run.
template <typename Write>
bool SaveItem(const std::string& item, Write write)
{
    // A write may report failure by returning false or by throwing a std::exception; both are
    // logged and end in the false at the bottom. Other exception types pass through to the caller.
    try
    {
        if (write())
            return true;
        Print(PRINT_ERROR, "The view setting \"%s\" could not be saved.", item.c_str());
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "The view setting \"%s\" could not be saved: %s", item.c_str(), error.what());
    }
    return false;
}

bool PutVec4List(ProjectIO::DBAccessor& db, const std::string& item, const std::vector<glm::vec4>& list)
{
    // An empty key counts as a failed save: the && stops before the write, so no list is stored
    // under an empty name.
    const std::string key = db.ScopedKey(item);
    return !key.empty() && ProjectIO::DBPutVec4Vector(db, key, list);
}
} // namespace

void VoxelProject::SetCutPlaneObject(const glm::vec4& plane, bool share)
{
    // A slab's two planes go together.
    if (m_cutPlaneObjectActive)
    {
        // SetSlab raises this flag. Without the reset, the slab's second plane would stay beside
        // the new single plane.
        m_octree.ResetCutplane(true);
        m_cutPlaneObjectActive = false;
    }
    // The octree goes first because the mesh set takes its slot number from the octree's current
    // index; both then hold the plane in the same slot.
    m_octree.SetCutPlaneObject(plane, share);
    if (m_meshSet)
        m_meshSet->SetCutPlane(plane, m_octree.GetCutplaneIndex());
}

void VoxelProject::SetSlab(const glm::vec4& first, const glm::vec4& second, bool share)
{
    // This must come before the count of 2, since the reset also sets the mesh set's plane count
    // to 0.
    ResetCutPlaneObject();
    if (m_meshSet)
        m_meshSet->SetCutPlaneCount(2);
    m_octree.SetCutPlaneObject(first, share);
    if (m_meshSet)
        m_meshSet->SetCutPlane(first, m_octree.GetCutplaneIndex());
    // The octree writes to its current slot, so without this step the second plane would replace
    // the first. PreviousCutplaneObject then puts the selection back on the first plane's slot.
    NextCutplaneObject();
    m_octree.SetCutPlaneObject(second, share);
    if (m_meshSet)
        m_meshSet->SetCutPlane(second, m_octree.GetCutplaneIndex());
    PreviousCutplaneObject();
    if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
    {
        // Sent after both planes are in place, so that the list peers receive holds the whole
        // slab.
        std::vector<glm::vec4> planes = m_octree.GetCutPlaneList();
        client->UpdateCutplanes(planes);
    }
    m_cutPlaneObjectActive = true;
}

void VoxelProject::ResetCutPlaneObject()
{
    m_octree.ResetCutplane(true);
    m_cutPlaneObjectActive = false;
    if (m_meshSet)
        m_meshSet->SetCutPlaneCount(0);
}

void VoxelProject::NextCutplaneObject()
{
    m_octree.NextCutplane();
}

void VoxelProject::PreviousCutplaneObject()
{
    m_octree.PreviousCutplane();
}

bool VoxelProject::SaveSettings()
{
    // Every part is tried even after one failed.
    bool saved = SaveShaderSettings();
    // The call stands left of && so that it runs even when saved is already false; the other way
    // round, one failure would skip the remaining parts.
    saved = SaveCutPlanes() && saved;
    saved = SaveCutPlanesColorList() && saved;
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    // Source 1 is the value BuildPlots announces when the file has a stored data set; for other
    // sources no axes are saved.
    if (world && world->GetMVDSource() == 1)
        saved = SaveAnnotationMVDAxisIndex() && saved;
    return saved;
}

bool VoxelProject::SaveShaderSettings()
{
    if (m_projectFile.GetStatus() != ProjectIO::PS_VALID)
    {
        Print(PRINT_WARNING, "SaveShaderSettings: no project file is open; nothing saved.");
        return false;
    }
    bool saved = true;
    if (m_renderSchemes)
        saved = SaveItem("shader settings",
                         [&] { return m_renderSchemes->SaveShaderSettings(m_projectFile, m_shaderPreset); });
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    const std::string colorItem = ProjectSettings::PresetItem(ProjectSettings::k_colorItem, m_shaderPreset);
    // An empty item name or key turns into a failure instead of a write. The && saved at the end
    // carries an earlier failure through a later success.
    saved = SaveItem(colorItem, [&] {
        const std::string key = db.ScopedKey(colorItem);
        const std::vector<int> ids(m_channelColors.begin(), m_channelColors.end());
        return !colorItem.empty() && !key.empty() && ProjectIO::DBPutIntVector(db, key, ids);
    }) && saved;
    const std::string rateItem = ProjectSettings::PresetItem(ProjectSettings::k_rateItem, m_shaderPreset);
    saved = SaveItem(rateItem, [&] { return !rateItem.empty() && ProjectIO::DBPutInt(db, rateItem, m_frameHzIndex); }) &&
            saved;

    VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
    if (library && library->GetEntry(GetProjectName()).thumbnail.empty())
        SetAutoThumbnail();
    return saved;
}

bool VoxelProject::SaveCutPlanes()
{
    if (m_projectFile.GetStatus() != ProjectIO::PS_VALID)
        return false;
    std::vector<glm::vec4> planes;
    // A zero vector counts as a slot without a plane: from (1, 0, 0, 0.2) and (0, 0, 0, 0) just
    // the first is stored. If nothing is left, the empty list is still written, so that a reset is
    // saved as well.
    for (const glm::vec4& plane : m_octree.GetCutPlaneList())
        if (plane != glm::vec4(0.0f))
            planes.push_back(plane);
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    return SaveItem(k_cutPlaneItem, [&] { return PutVec4List(db, k_cutPlaneItem, planes); });
}

bool VoxelProject::SaveCutPlanesColorList()
{
    if (m_projectFile.GetStatus() != ProjectIO::PS_VALID)
        return false;
    // A project without its cut-plane manager has no colours to keep.
    if (!cutPlaneManager)
        return true;
    std::vector<glm::vec4> colors;
    for (int i = 0; i < CutPlaneManager::k_colorCount; ++i)
        colors.push_back(cutPlaneManager->GetColor(i));
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    return SaveItem(k_cutPlaneColorItem, [&] { return PutVec4List(db, k_cutPlaneColorItem, colors); });
}

bool VoxelProject::SaveAnnotationMVDAxisIndex()
{
    // find is used instead of [], which would insert an empty entry. Having no annotation plot
    // counts as success, so SaveSettings does not report a failure for it.
    const auto plot = m_mvdMap.find(MVD::ANNOTATION);
    if (plot == m_mvdMap.end() || !plot->second)
        return true;
    ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
    const glm::ivec4 axes = plot->second->GetAxisIndex();
    return SaveItem("mvdAxisIndex", [&] { return db.PutInExperiment("mvdAxisIndex", axes); });
}

// Arranges the capture and returns; the picture arrives later in the receiver's callback, which
// ends the thumbnail mode and hands the storing to a task.
void VoxelProject::SetAutoThumbnail()
{
    CaptureManager* capture = core ? core->GetCaptureManager() : nullptr;
    if (!capture)
        return;
    // The task may outlive this project: it takes the name and the library,
    // which Core keeps.
    Core* owner = core;
    const std::string name = GetProjectName();
    auto receiver = std::make_shared<SingleFrameCaptureReceiver>(
        glm::ivec2(k_thumbnailSide), false, [owner, name](Raster image) {
            // The manager is fetched again when the frame arrives instead of being kept from the
            // outer call, so one that is gone by then is skipped.
            if (CaptureManager* manager = owner->GetCaptureManager())
                manager->SetIsThumbnailCapture(false);
            VolumeLibrary* library = owner->GetVolumeLibrary();
            TaskManager::GetInstance()->AddTask(new TaskManager::Task([library, name, image](std::function<void()>&) {
                SharedSettings::StoreLibraryThumbnail(library, name, image);
            }));
        });
    capture->SetReciever(receiver);
    capture->SetIsThumbnailCapture(true);
}
