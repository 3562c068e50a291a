/*
 * Loads, announces, uploads and saves a project's surface meshes through a pool of workers. A
 * task's body does the reading, decoding and saving, and leaves a completion that changes the mesh
 * set and uploads to the graphics side. InjectDB binds the store, RestoreMeshSetLayout fills in
 * boxes or pending names, and LoadMeshes then queues one job per pending name. m_taskMutex guards
 * mesh colours, the running count and batch counters; m_recordsMutex guards tag opacities, label
 * records and the colours of new meshes. Selection and opacities are also exchanged with a session
 * when there is one.
 */
#include "foundation/meshmanager/meshmanager.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshsession.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "taskmanager/taskmanager.h"

namespace
{
const char* const k_missingMeshes = "This project includes references to<n>meshes that could not be found.";
constexpr int32_t k_missingMeshesMs = 5000;

// The comparison is exact: a matrix that is off by rounding alone counts as a real transform.
bool IsIdentity(const glm::mat4& m)
{
    return m == glm::mat4(1.0f);
}
} // namespace

// What the load jobs of one LoadMeshes call share. The storage is a copy, so
// that binding another store meanwhile does not reach running jobs.
struct MeshManager::LoadBatch
{
    // Weak, so that queued jobs do not keep a discarded set alive; each completion locks it and
    // returns when it is gone.
    std::weak_ptr<MeshSet> set;
    MeshStorage storage;
    std::string experiment;
    // LoadMeshes builds a new map for each call and does not alter it once published, so workers
    // read it without a lock.
    std::shared_ptr<const std::unordered_map<std::string, glm::ivec2>> meta;
    // An old-style record moved into a file: the store is compacted once the
    // last pending mesh is in.
    std::atomic<bool> migrated{false};
    // Makes the compaction happen once per batch, whichever completion gets there first.
    std::atomic<bool> compacted{false};
};

// One SaveNewMeshes call. remaining counts its saves and the batch's own
// guard, under m_taskMutex; whoever takes it to zero finishes the batch.
struct MeshManager::SaveBatch
{
    std::weak_ptr<MeshSet> set;
    MeshStorage storage;
    // The set's list as it was when the save was asked for; the unsaved meshes are looked for at
    // its end.
    std::vector<std::shared_ptr<SurfaceMesh>> meshes;
    uint64_t unsavedCount = 0;
    int remaining = 0;
    int queued = 0;
    // Atomic because save tasks raise it outside the lock, unlike remaining and queued.
    std::atomic<int> failed{0};
    std::function<void(bool)> done;
};

// m_meshMeta starts as an empty map rather than null. A worker count of 0 means the pool's default
// for this machine's hardware threads.
MeshManager::MeshManager(unsigned workers)
    : m_meshMeta(std::make_shared<const std::unordered_map<std::string, glm::ivec2>>()),
      m_taskPool(new TaskManager())
{
    const unsigned count = workers ? workers : TaskManager::DefaultThreadCount(std::thread::hardware_concurrency());
    m_taskPool->SetThreadCount(count);
    ConfigManager::SetBoolVariable("mcConnectedComponents", false);
    ConfigManager::SetBoolVariable("mcSimpl", false);
    ConfigManager::SetFloatVariable("mcDepth", 0.0f);
    ConfigManager::SetFloatVariable("mcSmoothness", 0.0f);
    ConfigManager::SetBoolVariable("mcSegmentation", false);
}

MeshManager::~MeshManager()
{
    // The flag goes up first so that running jobs leave at their next check. The pool is then
    // stopped and destroyed here, while the members its tasks reach through this still exist.
    m_isShuttingDown = true;
    m_taskPool->Stop();
    m_taskPool.reset();
}

// This also replaces the session, so a session of one's own has to be set after it.
void MeshManager::SetCore(Core* core)
{
    m_core = core;
    m_session = MeshSession::OverCore(core);
}

void MeshManager::SetSession(std::unique_ptr<MeshSession> session)
{
    m_session = std::move(session);
}

void MeshManager::Update()
{
    m_taskPool->Update();
    if (m_session && m_session->HasProject() && m_session->IsWorldStateDirty())
        AdoptSharedState(*m_session);
    // Both hover slots are emptied on every update, so a mesh stays hovered just as long as
    // someone sets it again each frame.
    SetHoveredMesh(nullptr, true);
    SetHoveredMesh(nullptr, false);
}

// Takes over opacities, opacity rule and selection from the session. Values are compared first, so
// the set's opacities are recomputed once, and just when one of them differs. The opacities are
// assigned directly because the setters would send them back to the session.
void MeshManager::AdoptSharedState(MeshSession& session)
{
    bool changed = false;
    const std::map<std::string, float> shared = session.SharedTagOpacities();
    {
        // Released before RefreshOpacities: GetMeshOpacity takes this same non-recursive mutex and
        // would deadlock if it were reached with the lock held.
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        if (shared != m_tagOpacities)
        {
            m_tagOpacities = shared;
            changed = true;
        }
    }
    const float global = session.SharedGlobalOpacity();
    if (global != m_surfaceGlobalOpacity)
    {
        m_surfaceGlobalOpacity = global;
        changed = true;
    }
    const bool highest = session.SharedUseHighestTagOpacity() != 0;
    if (highest != m_useHighestTagOpacity)
    {
        m_useHighestTagOpacity = highest;
        SetAreMenusDirty(true, true);
        changed = true;
    }
    const std::shared_ptr<MeshSet> set = session.CurrentMeshSet();
    if (changed && set)
        set->RefreshOpacities();
    const std::string selected = session.SharedSelectedMesh();
    if (selected.empty())
    {
        SetSelectedMesh(nullptr);
        return;
    }
    // Without this, an unchanged selection would be set and sent to the session again each time
    // the shared state is adopted.
    if (m_selectedMesh && m_selectedMesh->GetName() == selected)
        return;
    if (!set)
        return;
    // When no mesh of that name is in the set, the present selection stays as it is.
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
        if (mesh->GetName() == selected)
        {
            SetSelectedMesh(mesh);
            return;
        }
}

void MeshManager::SetSelectedMesh(const std::shared_ptr<SurfaceMesh>& mesh)
{
    // The old mesh is dimmed before the new one is lit, so selecting the same mesh again leaves it
    // highlighted. Null clears the selection and sends an empty name.
    if (m_selectedMesh)
        m_selectedMesh->SetHighlighted(false);
    if (mesh)
        mesh->SetHighlighted(true);
    m_selectedMesh = mesh;
    if (m_session)
        m_session->SendSelectedMesh(mesh ? mesh->GetName() : std::string());
}

void MeshManager::SetHoveredMesh(const std::shared_ptr<SurfaceMesh>& mesh, bool hand)
{
    // Slot 0 belongs to the hand and slot 1 to the other pointer, so the two can hover over
    // different meshes.
    std::shared_ptr<SurfaceMesh>& slot = m_hoveredMeshes[hand ? 0 : 1];
    // The selected mesh keeps its highlight when the pointer leaves it.
    if (slot && slot != m_selectedMesh)
        slot->SetHighlighted(false);
    if (mesh && !mesh->IsHighlighted())
        mesh->SetHighlighted(true);
    slot = mesh;
}

void MeshManager::SetSurfaceGlobalOpacity(float opacity)
{
    m_surfaceGlobalOpacity = opacity;
    if (m_session)
        m_session->SendGlobalOpacity(opacity);
}

// The session receives the whole table, not just the changed tag. It is copied under the lock and
// sent after the release, so no database or session call runs with the mutex held. With store, the
// value is also kept in the experiment, where InjectDB finds it again.
void MeshManager::SetTagOpacity(const std::string& tag, float opacity, bool store)
{
    std::map<std::string, float> all;
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        m_tagOpacities[tag] = opacity;
        all = m_tagOpacities;
    }
    if (store)
        m_storage.GetDB().PutInExperiment("tagOpacities::" + tag, opacity);
    if (m_session)
        m_session->SendTagOpacities(all);
}

bool MeshManager::GetHasRunningTasks() const
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return m_runningTasks != 0;
}

// PushNewMesh lowers the count but does not raise it: whoever makes new meshes adds their number
// beforehand. A negative count gives back tasks that will not come.
void MeshManager::AddPendingTasks(int count)
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_runningTasks += count;
}

void MeshManager::InjectDB(const ProjectIO::DBAccessor& db, const boost::filesystem::path& pathToMeshes,
                           bool signedProject)
{
    // The store must be bound before the tags are read, since they come from the newly bound one.
    // A tag without a stored opacity starts fully opaque at 1.
    m_storage.InjectDB(db, pathToMeshes, signedProject);
    const ProjectIO::DBAccessor& store = m_storage.GetDB();
    const std::vector<std::string> tags = store.GetInExperiment("meshTags", std::vector<std::string>());
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    for (const std::string& tag : tags)
    {
        m_tagOpacities[tag] = store.GetInExperiment("tagOpacities::" + tag, 1.0f);
        auto record = std::make_shared<MeshLabelRecord>();
        record->label = tag;
        m_labelRecords[tag] = record;
    }
}

// Gives the set its transform and the extents of its meshes before their geometry is read, so
// LoadMeshes can follow later.
void MeshManager::RestoreMeshSetLayout(const std::shared_ptr<MeshSet>& meshSet)
{
    if (!meshSet)
        return;
    const ProjectIO::DBAccessor& db = m_storage.GetDB();
    meshSet->SetTransform(ProjectIO::DBGetItemMat4(db, "meshTransform", glm::mat4(1.0f)), false);
    std::vector<std::pair<std::string, ProjectIO::Vec3Pair>> boxes;
    const std::string prefix = db.ScopedKey("meshBoundingBoxes::");
    // ScopedKey can come back empty; the query is skipped then instead of being run with no prefix
    // to narrow it.
    if (!prefix.empty())
        ProjectIO::DBGetAllVec3Pair(db, prefix, boxes);
    if (!boxes.empty())
    {
        meshSet->AddStoredBoundingBoxes(boxes);
        return;
    }
    // A project saved before boxes were kept.
    for (const std::string& key : m_storage.GetOldStyleRecordKeys())
        meshSet->AddPendingName(MeshStorage::NameFromKey(key));
}

void MeshManager::LoadMeshes(const std::shared_ptr<MeshSet>& meshSet)
{
    if (!meshSet)
        return;
    const ProjectIO::DBAccessor& db = m_storage.GetDB();
    const std::string colorPrefix = db.ScopedKey("meshColors::");
    std::vector<std::pair<std::string, glm::vec3>> colors;
    if (!colorPrefix.empty())
        db.GetAll(colorPrefix, colors);
    {
        // Filled before a job is queued, because AddToSet looks the colour up as soon as a mesh
        // arrives.
        std::lock_guard<std::mutex> lock(m_taskMutex);
        for (const auto& entry : colors)
            m_meshColors[MeshStorage::NameFromKey(entry.first)] = entry.second;
    }
    meshSet->SetTransform(ProjectIO::DBGetItemMat4(db, "meshTransform", glm::mat4(1.0f)), false);
    std::vector<std::pair<std::string, glm::ivec2>> counts;
    const std::string metaPrefix = db.ScopedKey("meshMeta::");
    if (!metaPrefix.empty())
        ProjectIO::DBGetAllIVec2(db, metaPrefix, counts);
    // Built in full and then swapped in; jobs of an earlier call go on reading the map they hold.
    auto meta = std::make_shared<std::unordered_map<std::string, glm::ivec2>>();
    meta->max_load_factor(1.0f);
    for (const auto& entry : counts)
        (*meta)[MeshStorage::NameFromKey(entry.first)] = entry.second;
    m_meshMeta = meta;

    auto batch = std::make_shared<LoadBatch>();
    batch->set = meshSet;
    batch->storage = m_storage;
    batch->experiment = m_storage.GetExperimentName();
    batch->meta = m_meshMeta;
    for (const std::string& name : meshSet->GetPendingNames())
    {
        {
            std::lock_guard<std::mutex> lock(m_taskMutex);
            // emplace leaves a stored colour untouched, so 220 goes to meshes that have none.
            // Loaded meshes therefore do not reach the darker fallback in GetMeshColor.
            m_meshColors.emplace(MeshStorage::NameFromKey(name), glm::vec3(220.0f));
        }
        QueueLoadJob(batch, name);
    }
}

// The worker part reads, decodes, labels and fetches the material; the completion creates the
// texture, uploads and adds the mesh to the set. At shutdown the job returns between steps without
// a completion, so the set is not told of a mesh that was given up.
void MeshManager::QueueLoadJob(const std::shared_ptr<LoadBatch>& batch, const std::string& meshName)
{
    m_taskPool->AddTask(new TaskManager::Task([this, batch, meshName](std::function<void()>& completion) {
        if (m_isShuttingDown)
            return;
        MeshStorage& storage = batch->storage;
        ProjectIO::DBAccessor& db = storage.GetDB();
        const std::string fileName = MeshStorage::NameFromKey(meshName);
        // Each job opens a reader of its own, so jobs running side by side do not share one.
        std::unique_ptr<QX::ZipReader> archive = storage.OpenArchive();
        MeshGeometryRecord record;
        bool migrated = false;
        std::string why;
        const MeshStorage::Found found =
            storage.ReadGeometry(archive.get(), batch->experiment, fileName, record, migrated, why);
        if (migrated)
            batch->migrated = true;
        if (found == MeshStorage::Found::DAMAGED)
            Print(PRINT_ERROR, "The stored mesh \"%s\" cannot be read: %s", meshName.c_str(), why.c_str());
        std::shared_ptr<SurfaceMesh> mesh;
        // The flag's address goes along so that a long build can be abandoned. A null mesh counts
        // as a failure below.
        if (found != MeshStorage::Found::NOWHERE && found != MeshStorage::Found::DAMAGED && !m_isShuttingDown)
            mesh = SurfaceMesh::FromRecord(record, fileName, &m_isShuttingDown);
        // Has to come before the test for a null mesh: one abandoned at shutdown would otherwise
        // be reported as missing.
        if (m_isShuttingDown)
            return;
        // Must run after the set has been told about the mesh, since it looks for an empty pending
        // list. exchange returns the old value, so a second caller finds true and does not compact
        // again.
        const auto finish = [batch](MeshSet& set) {
            if (set.GetPendingNames().empty() && batch->migrated && !batch->compacted.exchange(true))
                batch->storage.GetDB().Compact();
        };
        if (!mesh)
        {
            completion = [this, batch, meshName, finish]() {
                // The set may have been dropped while the job ran; nothing is left to report to
                // then.
                std::shared_ptr<MeshSet> set = batch->set.lock();
                if (!set)
                    return;
                set->AddFailedMesh(meshName);
                set->OnMeshLoaded(meshName, false);
                ShowMissingMeshes();
                finish(*set);
            };
            return;
        }

        // The record's own labels are kept and the tags stored for this mesh are added.
        // LabelRecord returns one shared record per name, so meshes with the same tag point to the
        // same object.
        std::vector<std::shared_ptr<MeshLabelRecord>> labels = mesh->GetLabelRecords();
        for (const std::string& tag :
             db.GetInExperiment("meshSpecificTags::" + fileName, std::vector<std::string>()))
        {
            if (m_isShuttingDown)
                return;
            labels.push_back(LabelRecord(tag));
        }
        mesh->SetLabelRecords(labels);

        // A mesh without stored counts gets them now, together with its box, so the next layout
        // can place it without its geometry. The second count is in triangles, 36 indices giving
        // 12, which is also what ExportOBJsIn adds up for its progress.
        if (!batch->meta->count(meshName))
        {
            if (m_isShuttingDown)
                return;
            ProjectIO::DBPutItemIVec2(db, "meshMeta::" + meshName,
                                      glm::ivec2(mesh->GetVertexCount(), mesh->GetIndexCount() / 3));
            if (m_isShuttingDown)
                return;
            // Put replaces the box in one step: deleting it first would let
            // a layout read meanwhile (a store re-injected) miss the mesh.
            glm::vec3 boxMin;
            glm::vec3 boxMax;
            mesh->GetBoundingBox(boxMin, boxMax);
            ProjectIO::DBPutItemVec3Pair(db, "meshBoundingBoxes::" + meshName, ProjectIO::Vec3Pair(boxMin, boxMax));
        }

        // Held by a shared pointer because the completion is a std::function, whose contents must
        // be copyable; the image data itself is not copied along.
        auto material = std::make_shared<MeshTextureRecord>();
        if (mesh->HasTextureCoordinates())
        {
            Print(PRINT_INFO, "loading texture image for %s", fileName.c_str());
            migrated = false;
            *material = storage.ReadMaterial(archive.get(), batch->experiment, fileName, migrated);
            if (migrated)
                batch->migrated = true;
            if (m_isShuttingDown)
                return;
        }
        // The reader is closed on the worker instead of staying open until the completion runs.
        archive.reset();

        completion = [this, batch, mesh, meshName, material, finish]() {
            std::shared_ptr<MeshSet> set = batch->set.lock();
            if (!set)
                return;
            if (mesh->HasTextureCoordinates())
                mesh->CreateTexture(material);
            mesh->SetTransform(
                ProjectIO::DBGetItemMat4(batch->storage.GetDB(), "meshTransform::" + mesh->GetName(), glm::mat4(1.0f)));
            // A loaded mesh keeps no CPU copy.
            mesh->Upload(true);
            AddToSet(*set, mesh);
            set->OnMeshLoaded(meshName, false);
            finish(*set);
        };
    }));
}

// The order matters: GetMeshOpacity reads the tags from the mesh, so they are set before it is
// asked. The mesh joins the set last, when its colour, tags and opacity are in place.
void MeshManager::AddToSet(MeshSet& set, const std::shared_ptr<SurfaceMesh>& mesh)
{
    mesh->SetColor(GetMeshColor(mesh));
    mesh->SetTags(GetMeshSpecificTags(mesh));
    mesh->SetOpacity(GetMeshOpacity(mesh));
    set.AddMesh(mesh);
}

void MeshManager::ShowMissingMeshes()
{
    Print(PRINT_INFO, "%s", k_missingMeshes);
    // There is no HUD to ask for without a core; the log line is then the only notice.
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->ShowTimedMessage(k_missingMeshes, k_missingMeshesMs);
}

std::shared_ptr<MeshLabelRecord> MeshManager::LabelRecord(const std::string& label)
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    // operator[] leaves a null entry for a new label, which is filled before the lock is released,
    // so two workers asking for one label get the same record.
    std::shared_ptr<MeshLabelRecord>& record = m_labelRecords[label];
    if (!record)
    {
        record = std::make_shared<MeshLabelRecord>();
        record->label = label;
    }
    return record;
}

// Converts the set transform of an older project once. A missing flag counts as true, and it is
// cleared even when nothing had to change; without that, a later call would multiply the
// correction in again.
void MeshManager::ApplyMeshOnlyAdjustment(const glm::mat4& projectMatrix)
{
    ProjectIO::DBAccessor& db = m_storage.GetDB();
    const std::string flagKey = db.ScopedKey("needsMeshOnlyAdjustment");
    if (flagKey.empty() || !ProjectIO::DBGetBool(db, flagKey, true))
        return;
    glm::mat4 setTransform = ProjectIO::DBGetItemMat4(db, "meshTransform", glm::mat4(1.0f));
    // The correction applies when the set or any single mesh has a real transform. It is made on
    // the set's transform alone, which carries all its meshes along.
    bool adjust = !IsIdentity(setTransform);
    if (!adjust)
    {
        std::vector<std::pair<std::string, glm::mat4>> transforms;
        const std::string prefix = db.ScopedKey("meshTransform::");
        if (!prefix.empty())
            ProjectIO::DBGetAllMat4(db, prefix, transforms);
        adjust = std::any_of(transforms.begin(), transforms.end(),
                             [](const std::pair<std::string, glm::mat4>& entry) { return !IsIdentity(entry.second); });
    }
    if (adjust)
    {
        // Where a box without extent is placed: the frame older projects
        // stored their mesh transforms in.
        UserCoordinateFrameTransformation frame;
        frame.SetBoundingBox(glm::vec3(0.0f), glm::vec3(0.0f));
        frame.Reset();
        // Matrices apply from right to left: the stored transform first, then the older frame,
        // then the step into the project's present frame.
        setTransform = glm::inverse(projectMatrix) * frame.GetMatrix() * setTransform;
        ProjectIO::DBPutItemMat4(db, "meshTransform", setTransform);
    }
    ProjectIO::DBPutBool(db, flagKey, false);
}

void MeshManager::CopyMaterials(const std::string& source, const std::vector<std::string>& targets)
{
    if (!m_isShuttingDown)
        m_storage.CopyMaterials(source, targets);
}

// Takes a new mesh from any thread into the set in three steps: an empty task, a completion that
// announces name and box, and a second task whose completion uploads. Each call uses up one unit
// of the running count, also when it is refused.
void MeshManager::PushNewMesh(const std::shared_ptr<MeshSet>& meshSet, const std::string& name,
                              const std::shared_ptr<SurfaceMesh>& mesh, const glm::vec3& color)
{
    if (!meshSet || !mesh)
    {
        // Nothing will come of the count it was given.
        AddPendingTasks(-1);
        return;
    }
    glm::vec3 boxMin;
    glm::vec3 boxMax;
    mesh->GetBoundingBox(boxMin, boxMax);
    std::weak_ptr<MeshSet> weakSet = meshSet;
    // Pushes come from workers: the set changes only in completions, the
    // announcement in one frame and the upload in a later one.
    const auto upload = [this, weakSet, name, mesh, color]() {
        {
            // The colour has to be there before AddToSet, which finds it through GetMeshColor
            // unless a colour is already known under that name.
            std::lock_guard<std::mutex> lock(m_recordsMutex);
            m_newMeshColors[name] = color;
        }
        if (std::shared_ptr<MeshSet> set = weakSet.lock())
        {
            // The CPU copy stays for the save.
            mesh->Upload(false);
            AddToSet(*set, mesh);
            set->OnMeshLoaded(name, true);
        }
        int32_t running = 0;
        {
            // Counted down even when the set is gone, or GetHasRunningTasks would stay true for
            // good. The new value is copied out so that the messages are printed without the lock.
            std::lock_guard<std::mutex> lock(m_taskMutex);
            running = --m_runningTasks;
        }
        Print(PRINT_INFO, "A new mesh is pushed to video memory.");
        if (running == 0)
            Print(PRINT_INFO, "All new meshes loaded.");
    };
    // The task itself has no work to do; it exists for its completion. The upload is queued from
    // inside the announcement, so it cannot overtake it.
    m_taskPool->AddTask(new TaskManager::Task([this, weakSet, name, boxMin, boxMax, upload](
                                                  std::function<void()>& announce) {
        announce = [this, weakSet, name, boxMin, boxMax, upload]() {
            if (std::shared_ptr<MeshSet> set = weakSet.lock())
                set->AddPendingMesh(name, MeshSet::Box(boxMin, boxMax));
            m_taskPool->AddTask(
                new TaskManager::Task([upload](std::function<void()>& completion) { completion = upload; }));
        };
    }));
}

void MeshManager::PushNewComponentMesh(const std::shared_ptr<MeshSet>& meshSet, const std::string& name,
                                       const std::shared_ptr<SurfaceMesh>& mesh, int componentIndex)
{
    PushNewMesh(meshSet, name, mesh, GetVec3Color(componentIndex));
}

void MeshManager::QueueTask(std::function<void(std::function<void()>&)> work)
{
    m_taskPool->AddTask(new TaskManager::Task(std::move(work)));
}

// Queues a save of the set's unsaved meshes and reports through done. A signed project or a null
// set is refused with false, delivered through the pool's callback rather than from within this
// call.
void MeshManager::SaveNewMeshes(const std::shared_ptr<MeshSet>& meshSet, std::function<void(bool)> done)
{
    if (m_storage.IsSigned() || !meshSet)
    {
        if (done)
            m_taskPool->AddCallback(new std::function<void()>([done]() { done(false); }));
        return;
    }
    // The batch counts as one running task until the completion of EndSave gives it back, however
    // many meshes it holds.
    AddPendingTasks(1);
    auto batch = std::make_shared<SaveBatch>();
    batch->done = std::move(done);
    batch->set = meshSet;
    batch->storage = m_storage;
    // List and unsaved count are taken together here, so that meshes added before the worker
    // starts do not shift which ones are looked at.
    batch->meshes = meshSet->GetMeshes();
    batch->unsavedCount = meshSet->GetUnsavedCount();
    m_taskPool->AddTask(new TaskManager::Task(
        [this, batch](std::function<void()>& completion) { RunSaveBatch(batch, completion); }));
}

void MeshManager::RunSaveBatch(const std::shared_ptr<SaveBatch>& batch, std::function<void()>& completion)
{
    const size_t count = batch->meshes.size();
    // New meshes are at the end of the list: of 10 with 3 unsaved, those at 7, 8 and 9 are
    // visited. The minimum keeps count - k from wrapping below zero.
    const size_t k = static_cast<size_t>(std::min<uint64_t>(batch->unsavedCount, count));
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // One more than the meshes to visit, here 3 + 1 = 4. The extra share is given back after
        // the loop; without it, quick saves could finish the batch while others are still being
        // queued.
        batch->remaining = static_cast<int>(k) + 1;
    }
    for (size_t i = count - k; i < count; ++i)
    {
        const std::shared_ptr<SurfaceMesh> mesh = batch->meshes[i];
        // A mesh already saved, or without its vertices in memory, still gives back its share, or
        // the batch would not end.
        if (!mesh->IsUnsaved() || !mesh->GetVertices())
        {
            EndSave(batch, completion);
            continue;
        }
        // Cleared before the save is queued, so that another batch started meanwhile passes the
        // mesh over. The save task sets it again on failure.
        mesh->SetUnsaved(false);
        const std::string name = mesh->GetName();
        glm::vec3 color(0.0f);
        {
            std::lock_guard<std::mutex> lock(m_recordsMutex);
            color = m_newMeshColors.emplace(name, glm::vec3(0.0f)).first->second;
        }
        {
            std::lock_guard<std::mutex> lock(m_taskMutex);
            // The colour moves to the lasting table, where the save task and GetMeshColor find it
            // after ClearNewMeshColors. A mesh pushed without one is black.
            m_meshColors[name] = color;
            ++batch->queued;
        }
        m_taskPool->AddTask(new TaskManager::Task([this, batch, mesh, name](std::function<void()>& saved) {
            glm::vec3 color(100.0f);
            {
                std::lock_guard<std::mutex> lock(m_taskMutex);
                const auto found = m_meshColors.find(name);
                if (found != m_meshColors.end())
                    color = found->second;
            }
            // The CPU copy kept since the upload is freed once the mesh is stored, and not before:
            // a retry needs it.
            if (mesh->Save(batch->storage.GetDB(), batch->storage.GetMeshFolder(), color, glm::mat4(1.0f)))
                mesh->FreeCpuGeometry();
            else
            {
                // Nothing of it was written: it stays new, with its data.
                mesh->SetUnsaved(true);
                ++batch->failed;
                Print(PRINT_WARNING, "The new mesh \"%s\" could not be saved; it stays unsaved.", name.c_str());
            }
            EndSave(batch, saved);
        }));
    }
    EndSave(batch, completion);
}

// Gives back one share. Just one caller sees the count reach zero, and the completion goes to the
// task that caller is running in, be it a save or the batch's own task.
void MeshManager::EndSave(const std::shared_ptr<SaveBatch>& batch, std::function<void()>& completion)
{
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (--batch->remaining != 0)
            return;
    }
    completion = [this, batch]() {
        AddPendingTasks(-1);
        const bool saved = batch->failed == 0;
        // After a failure the unsaved count and the new colours stay for a retry. If 1 of 3 fails,
        // the next batch visits the same 3 and saves the one still marked unsaved.
        if (batch->queued > 0 && !saved)
            Print(PRINT_WARNING, "%d of %d new meshes could not be saved.", batch->failed.load(), batch->queued);
        else if (batch->queued > 0)
        {
            if (std::shared_ptr<MeshSet> set = batch->set.lock())
                set->SetUnsavedCount(0);
            ClearNewMeshColors();
            Print(PRINT_INFO, "New meshes have been saved.");
        }
        // Called last, when the running count and the set are up to date. A batch that found
        // nothing to save reports true.
        if (batch->done)
            batch->done(saved);
    };
}

void MeshManager::ClearNewMeshColors()
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    // Swapping with an empty map gives its memory back, which clear() would not have to do.
    std::unordered_map<std::string, glm::vec3>().swap(m_newMeshColors);
    m_newMeshColors.rehash(8);
}

// Looks among the known colours first, then among those of new meshes. The two mutexes are taken
// in turn and not nested, so no locking order has to be kept.
glm::vec3 MeshManager::GetMeshColor(const std::shared_ptr<SurfaceMesh>& mesh)
{
    const std::string name = mesh->GetName();
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        const auto found = m_meshColors.find(name);
        if (found != m_meshColors.end())
            return found->second;
    }
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        const auto found = m_newMeshColors.find(name);
        if (found != m_newMeshColors.end())
            return found->second;
    }
    // The fallback grey, in the stored colours' 0 to 255 units.
    std::lock_guard<std::mutex> lock(m_taskMutex);
    // The table was unlocked in between, so emplace is used: a colour entered meanwhile wins over
    // the grey.
    return m_meshColors.emplace(name, glm::vec3(204.0f)).first->second;
}

// Starts from the global opacity and takes in each tag. With 0.5 globally and tags of 0.3 and 0.8,
// the highest rule gives 0.8 and the other 0.3; an untagged mesh gets 0.5.
float MeshManager::GetMeshOpacity(const std::shared_ptr<SurfaceMesh>& mesh)
{
    float opacity = m_surfaceGlobalOpacity;
    const std::vector<std::string> tags = mesh->GetTags();
    if (tags.empty())
        return std::min(opacity, 1.0f);
    // During a session or a narration the shared rule decides.
    const bool shared = m_session && m_session->FollowsSharedRule();
    const bool highest = shared ? m_session->SharedUseHighestTagOpacity() != 0
                                : ConfigManager::GetBoolVariable("useHighestMeshTagOpacity");
    // Kept so that AdoptSharedState can tell when the shared rule has changed.
    m_useHighestTagOpacity = highest;
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    for (const std::string& tag : tags)
    {
        // An unknown tag is entered at 1. It changes nothing under the lowest rule, but makes the
        // mesh opaque under the highest.
        const float tagOpacity = m_tagOpacities.emplace(tag, 1.0f).first->second;
        opacity = highest ? std::max(opacity, tagOpacity) : std::min(opacity, tagOpacity);
    }
    return std::min(opacity, 1.0f);
}

std::vector<std::string> MeshManager::GetMeshSpecificTags(const std::shared_ptr<SurfaceMesh>& mesh) const
{
    return m_storage.GetDB().GetInExperiment("meshSpecificTags::" + mesh->GetName(), std::vector<std::string>());
}

std::map<std::string, std::shared_ptr<MeshLabelRecord>> MeshManager::GetLabelRecords() const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    // The map is a copy, but its records are shared: changing one through the result changes it
    // for the meshes too.
    return m_labelRecords;
}

std::map<std::string, float> MeshManager::GetTagOpacities() const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    return m_tagOpacities;
}
