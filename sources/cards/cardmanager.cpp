/*
 * Captures the state of the open project as a card, keeps cards in a LevelDB store or in single
 * files, and restores them by reopening their projects. Saving picks a picture path at once, then
 * writes the PNG and the record in a pool task whose completion runs the callbacks. Restoring goes
 * through the main thread's callback queue: menus are reset, the viewer is entered, then
 * CardRestore applies the card. Queued work can outlast the manager, so it holds a small shared
 * block with a mutex and an alive flag, and checks that flag before it calls back.
 */
#include "cards/cardmanager.h"

#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include "bindings/csharpcallback.h"
#include "capture/imagewriters/imagewriters.h"
#include "cards/cardrestore.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "virtualdisplay/virtualdisplay.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

namespace
{
const char* const kNoStoreNotice =
    "Orvane can't seem to access your cards. Card features will be disabled for now, and pictures taken in "
    "Orvane will just be saved in your user pictures directory.";

// Put, get and delete build their key here, and GetProjectCards scans for the same "name::" start.
// Project "Skull" with id "3f" becomes "Skull::3f". LevelDB sorts keys by their bytes, so the
// cards of one project lie next to each other. A change of this form would leave stored cards
// unreachable.
std::string Key(const std::string& projectName, const std::string& cardId)
{
    return projectName + "::" + cardId;
}

// A random (version 4) UUID as 32 lowercase hexadecimal digits.
std::string NewCardId()
{
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may hand back fewer bytes than asked for, so the loop continues behind those
    // already filled.
    while (got < sizeof(bytes))
    {
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0)
            throw std::runtime_error("The system random generator failed.");
        got += static_cast<size_t>(n);
    }
    // The high half of byte 6 becomes the version digit 4, and the top two bits of byte 8 become
    // binary 10. For example 0xab turns into 0x4b and 0xff into 0xbf. The remaining 122 bits stay
    // random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    // Two hexadecimal digits and the terminating zero that snprintf writes.
    char digits[3];
    for (unsigned char b : bytes)
    {
        std::snprintf(digits, sizeof(digits), "%02x", b);
        id += digits;
    }
    return id;
}

// The record carries its pictures as text, so the PNG bytes are encoded once more as Base64, which
// takes about a third more room.
std::string Base64Png(const Raster& image)
{
    const std::vector<uint8_t> png = Raster2PNG(image);
    return Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
}

// Project names come from peers and hosts: one that is no plain file name
// has its separators and control characters replaced.
std::string PictureFolder(const std::string& projectName)
{
    if (QX::SafePath::IsSafeFileName(projectName))
        return projectName;
    // These names have no separator or control character to replace, so they get a fixed folder
    // name.
    if (projectName.empty() || projectName == "." || projectName == "..")
        return "_";
    const std::string folder = QX::SafePath::ReplaceSeparatorsAndControls(projectName);
    // The replaced name is checked again, because a name can be refused for something other than
    // the characters that were replaced.
    return QX::SafePath::IsSafeFileName(folder) ? folder : "_";
}

// One put of the whole record; failures are logged.
bool PutCard(leveldb::DB& store, const std::string& projectName, const std::string& cardId, const CardRecord& card)
{
    // A put replaces the record already stored under the key, so saving with a known id updates
    // that card.
    const leveldb::Status status =
        store.Put(leveldb::WriteOptions(), Key(projectName, cardId), CardRecords::ToBytes(card));
    if (!status.ok())
        Print(PRINT_ERROR, "The card %s was not stored: %s", Key(projectName, cardId).c_str(),
              status.ToString().c_str());
    return status.ok();
}

// Where a project sits: position, rotation and its uniform scale.
void Placement(const BaseProject& project, glm::vec3& position, glm::quat& rotation, glm::vec3& scale)
{
    // Without a transformation the three outputs are left as they came in, so a new card keeps its
    // default placement.
    const ITransformation* transformation = project.GetTransformation();
    if (!transformation)
        return;
    position = transformation->GetPosition();
    // The rotation part of the matrix is turned into a quaternion and normalised, which removes
    // small rounding errors from its length.
    rotation = glm::normalize(glm::quat_cast(glm::mat3(transformation->GetWorldRotation())));
    scale = glm::vec3(transformation->GetScale());
}

std::string RenderSettingsText(const BaseProject& project)
{
    // Render settings exist for voxel projects with render schemes; other projects give an empty
    // text.
    const auto* voxel = dynamic_cast<const VoxelProject*>(&project);
    if (!voxel || !voxel->GetRenderSchemes())
        return std::string();
    return voxel->GetRenderSchemes()->Serialize().toStyledString();
}

// The shared state's text of a slot, empty when it holds none.
std::string SharedName(Core& core, int slot)
{
    std::string text;
    core.GetWorldState()->GetSlot(slot, text);
    return text;
}

bool IsConnected(Core& core)
{
    return core.GetMultiplayerClient()->GetState() == MultiplayerClient::Connected;
}

// The session is told the opened project first, then the attached one. An empty attached name is
// sent as k_noAttachedProject, so that "nothing attached" is a value of its own in the shared
// state.
void PublishNames(Core& core, const std::string& opened, const std::string& attached)
{
    MultiplayerClient* client = core.GetMultiplayerClient();
    client->UpdateOpenedProject(opened);
    client->UpdateAttachedProject(attached.empty() ? std::string(CardRestore::k_noAttachedProject) : attached);
}

// Reads a stored value; false (logged) when it holds no whole record.
bool ReadCard(const std::string& key, const std::string& bytes, CardRecord& card)
{
    try
    {
        card = CardRecords::FromBytes(bytes);
        return true;
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "The card %s is damaged and was skipped: %s", key.c_str(), e.what());
        // Callers such as GetCard ignore the result, so the record goes back to its defaults
        // rather than keeping what it held before.
        card = CardRecord();
        return false;
    }
}
} // namespace

// Without a Core the store still works, but CreateCard returns a default record and restoring does
// nothing.
CardManager::CardManager() : CardManager(nullptr) {}

// The shared block must exist before work is queued, since tasks copy the pointer to it and not to
// the manager's fields.
CardManager::CardManager(Core* core) : m_core(core), m_shared(std::make_shared<Shared>())
{
    OpenStore();
}

CardManager::~CardManager()
{
    // Queued completions read the flag under this same mutex. One that runs after this point finds
    // it false and skips its callback.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->alive = false;
}

void CardManager::OpenStore()
{
    const boost::filesystem::path folder =
        QX::FileSystem::GetWritePath("cards", QX::Location::LocalAppData);
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    // An unusable folder is turned into a LevelDB error, so both kinds of failure take the one
    // path below. LevelDB also locks its folder, so a second running process using the same store
    // ends up there too.
    leveldb::Status status = folder.empty()
                                 ? leveldb::Status::IOError("LocalAppData cannot be used")
                                 : leveldb::DB::Open(options, QX::FileSystem::GetNativePathString(folder), &db);
    if (status.ok())
    {
        // Open hands over ownership of the database. Saves copy this shared pointer, so the store
        // stays open until the last of them is done, even if the manager has gone.
        m_cardStore.reset(db);
        return;
    }
    Print(PRINT_ERROR, "The card store cannot be opened: %s", status.ToString().c_str());
    // Without a selector (a data-only engine) nobody binds a headset.
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    const bool autoBind = selector && selector->GetAutoBindSteamVR();
    // The log line above is written in each failing case, but the notice needs a Core, the
    // childWindow setting and no automatic headset binding. m_cardStore stays null, which the
    // other methods test before they use it.
    if (ConfigManager::GetBoolVariable("childWindow") && m_core && !autoBind)
        NotificationMessage("%s", kNoStoreNotice);
}

// Gathers the card from the current state without storing it; the caller passes it to SaveCard,
// SaveCardToDB or SaveCardToFile. With no open project it comes back with its defaults.
CardRecord CardManager::CreateCard()
{
    CardRecord card;
    BaseProject* project = m_core ? m_core->GetProject() : nullptr;
    if (!project)
    {
        Print(PRINT_ERROR, "A card needs an open project.");
        return card;
    }
    if (const QX::VRWorldTransform* world = m_core->GetVRWorldTransform())
    {
        card.m_user_position = world->GetHeadInWorld();
        card.m_user_rotation = glm::normalize(glm::quat_cast(glm::mat3(world->GetRotatedDeviceMatrix())));
    }
    card.m_hasPose = true;
    Placement(*project, card.m_scene_position, card.m_scene_rotation, card.m_scene_scale);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a struct of our own, where localtime would use one shared by the whole
    // process.
    localtime_r(&now, &local);
    char title[32];
    // The title is 14 digits, from the year down to the second, so titles sort by time as plain
    // text.
    std::strftime(title, sizeof(title), "%Y%m%d%H%M%S", &local);
    card.m_title = title;
    card.m_description = "No Description";
    card.m_projectName = project->GetProjectName();
    if (const auto* voxel = dynamic_cast<const VoxelProject*>(project))
        card.m_currentFrame = voxel->GetCurrentFrameId();
    card.m_shaderSettings = RenderSettingsText(*project);
    // Without an attached project the fields of the second project keep their defaults and m_has_2
    // is not set.
    if (VoxelProject* attached = m_core->GetAttachedProject())
    {
        card.m_has_2 = true;
        Placement(*attached, card.m_position_2, card.m_rotation_2, card.m_scale_2);
        card.m_projectName_2 = attached->GetProjectName();
        card.m_shaderSettings_2 = RenderSettingsText(*attached);
    }
    return card;
}

// Reserves a path relative to the user pictures folder. The set of reserved paths has no lock, so
// calls must not overlap between threads.
std::string CardManager::NewPicturePath(const std::string& projectName, bool inFolder)
{
    const std::string stem =
        (inFolder ? PictureFolder(projectName) + "/" : std::string()) + QX::FileSystem::GenDateTimeSecStr();
    std::string path = stem + ".png";
    // Two saves in one second keep both pictures.
    for (int n = 2; m_picturePaths.count(path) || QX::FileSystem::IsFile(path, QX::Location::UserPictures); ++n)
        path = stem + "_" + std::to_string(n) + ".png";
    // Emptying the set keeps it from growing for as long as the manager lives. The new path is
    // added afterwards, so it is remembered in either case.
    if (m_picturePaths.size() > 1000)
        m_picturePaths.clear();
    m_picturePaths.insert(path);
    return path;
}

// Wraps the task's completion so that the caller hears whether the picture was written. It is
// static in effect: it works from the shared block, since the manager may be gone when the
// completion runs.
void CardManager::ReportWritten(const std::shared_ptr<Shared>& shared, std::function<void(bool)> written, bool ok,
                                std::function<void()>& completion)
{
    if (!written)
        return;
    // The earlier completion is moved into the new one and runs first, so SaveCard's cardSaved
    // callback comes before the report. It must be taken out before completion is overwritten.
    std::function<void()> before = std::move(completion);
    completion = [shared, written, ok, before]()
    {
        if (before)
            before();
        bool alive = false;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            alive = shared->alive;
        }
        // The lock is already released here, so written may call methods that take the same mutex,
        // such as SetCardSavedCallback, without a deadlock.
        if (alive)
            written(ok);
    };
}

// Returns the picture's path at once, while the file and record are written later on the pool. The
// caller learns from written when the file is there; its bool speaks of the picture alone, not of
// the card in the store.
std::string CardManager::SaveCard(CardRecord card, Raster image, std::function<void(bool)> written)
{
    const std::string path = NewPicturePath(card.m_projectName);
    // The task holds its own references to the store and the shared block and does not capture the
    // manager, so it can finish after the manager is destroyed.
    std::shared_ptr<leveldb::DB> store = m_cardStore;
    std::shared_ptr<Shared> shared = m_shared;
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task(
        [card, image, path, store, shared, written](std::function<void()>& completion) mutable
        {
            // Written here rather than queued again, so the report below
            // follows the file.
            const bool pictureWritten = WritePngFile(image, path, QX::Location::UserPictures, false);
            card.m_imageDataFull = Base64Png(image);
            const glm::ivec3 size = image.GetSize();
            // The thumbnail has an eighth of each side: 1920 x 1080 gives 240 x 135. The division
            // drops fractions, so a side under 8 would become 0 and is raised to 1.
            const glm::ivec2 thumbnail = glm::max(glm::ivec2(size.x / 8, size.y / 8), glm::ivec2(1));
            card.m_imageDataThumbnail = Base64Png(Resize(image, thumbnail));
            std::string id;
            try
            {
                // A failure is caught here so that it does not leave the pool task. The picture
                // has been written or tried by then, so its result is still reported.
                id = NewCardId();
            }
            catch (const std::exception& e)
            {
                Print(PRINT_ERROR, "The card of %s was not stored: %s", card.m_projectName.c_str(), e.what());
                ReportWritten(shared, written, pictureWritten, completion);
                return;
            }
            // Without a store only the picture is kept, as the user was told.
            if (store && !PutCard(*store, card.m_projectName, id, card))
            {
                NotificationMessage("The card could not be saved. Its picture is %s in your user pictures.",
                                    path.c_str());
                ReportWritten(shared, written, pictureWritten, completion);
                return;
            }
            // Set before ReportWritten, which wraps whatever completion it finds. It is reached
            // after a successful put and also when there is no store; the two failure paths above
            // return without it.
            completion = [shared]()
            {
                CSharpCallback* callback = nullptr;
                {
                    // The callback is read when the completion runs, not when the save began, so
                    // one replaced or cleared meanwhile is respected.
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    if (shared->alive)
                        callback = shared->cardSaved;
                }
                if (callback)
                    callback->PerformVoidCallback();
            };
            ReportWritten(shared, written, pictureWritten, completion);
        }));
    return path;
}

// Saves a picture without a card: it lies directly in the user pictures folder, and the cardSaved
// callback is not run. As in SaveCard, the path is returned before the file is written.
std::string CardManager::SavePicture(Raster image, std::function<void(bool)> written)
{
    const std::string path = NewPicturePath(std::string(), false);
    std::shared_ptr<Shared> shared = m_shared;
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task(
        [image, path, shared, written](std::function<void()>& completion)
        {
            const bool ok = WritePngFile(image, path, QX::Location::UserPictures, false);
            ReportWritten(shared, written, ok, completion);
        }));
    return path;
}

// Stores on the calling thread under an id the caller chooses, without a picture file or a
// callback. False means no store or a failed put.
bool CardManager::SaveCardToDB(const std::string& projectName, const std::string& cardId, const CardRecord& card)
{
    return m_cardStore && PutCard(*m_cardStore, projectName, cardId, card);
}

// A missing card, a damaged one and a missing store all give the default record, so the caller
// cannot tell them apart.
CardRecord CardManager::GetCard(const std::string& projectName, const std::string& cardId)
{
    CardRecord card;
    std::string bytes;
    const std::string key = Key(projectName, cardId);
    if (m_cardStore && m_cardStore->Get(leveldb::ReadOptions(), key, &bytes).ok())
        ReadCard(key, bytes, card);
    return card;
}

// LevelDB reports success for a key that does not exist, so true does not prove that there was a
// card.
bool CardManager::DeleteCard(const std::string& projectName, const std::string& cardId)
{
    return m_cardStore && m_cardStore->Delete(leveldb::WriteOptions(), Key(projectName, cardId)).ok();
}

ProjectCards CardManager::GetProjectCards(const std::string& projectName)
{
    ProjectCards cards;
    if (!m_cardStore)
        return cards;
    // Only this project's keys, even when its name holds ":" or is the start
    // of another project's name.
    const std::string prefix = projectName + "::";
    // The iterator sees the store as it was when created, so cards saved during the scan do not
    // appear. It must be destroyed before the database, which its local scope ensures.
    std::unique_ptr<leveldb::Iterator> it(m_cardStore->NewIterator(leveldb::ReadOptions()));
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
    {
        const std::string key = it->key().ToString();
        // The id is what follows the last colon: "Skull::3f" gives "3f". This works because the
        // ids made by NewCardId are plain hexadecimal digits; an id with a colon would be cut
        // short.
        const std::string id = key.substr(key.rfind(':') + 1);
        CardRecord card;
        // A damaged record is logged and left out, so one bad card does not hide the others.
        if (ReadCard(key, it->value().ToString(), card))
            cards[id] = std::move(card);
    }
    return cards;
}

// Commit is reached after the whole record was serialised without an exception, and its result is
// the method's result.
bool CardManager::SaveCardToFile(const CardRecord& card, const boost::filesystem::path& path)
{
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid())
    {
        Print(PRINT_ERROR, "The card file %s cannot be written.", path.string().c_str());
        return false;
    }
    try
    {
        QXSerialisation::Write(writer.GetHandle(), card);
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "The card file %s was not written: %s", path.string().c_str(), e.what());
        return false;
    }
    return writer.Commit();
}

// Relative paths are resolved in the working directory. A file that cannot be opened gives the
// default record without a log line.
CardRecord CardManager::GetSupplementalCard(const boost::filesystem::path& path)
{
    CardRecord card;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
        return card;
    try
    {
        QXSerialisation::Read(file, card);
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "The card file %s is damaged: %s", path.string().c_str(), e.what());
        // Read fills the record in place, so an exception can leave it half filled; the defaults
        // replace it.
        card = CardRecord();
    }
    return card;
}

void CardManager::SetCardSavedCallback(CSharpCallback* callback)
{
    // The completion of a save reads this pointer under the same mutex. Null turns the callback
    // off. The manager does not delete it, so it must stay valid while set.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->cardSaved = callback;
}

// Handed to CardRestore::ApplyCard when a card is restored through OpenCardProjects. Unlike the
// cardSaved callback, it is kept without a lock.
void CardManager::SetRefreshProjectInfoCallback(CSharpCallback* callback)
{
    m_refreshProjectInfoCallback = callback;
}

void CardManager::SetRefreshProjectTreeViewCallback(CSharpCallback* callback)
{
    m_refreshProjectTreeViewCallback = callback;
}

void CardManager::SetRefreshPresentationTreeViewCallback(CSharpCallback* callback)
{
    m_refreshPresentationTreeViewCallback = callback;
}

void CardManager::RefreshProjectTreeView()
{
    if (m_refreshProjectTreeViewCallback)
        m_refreshProjectTreeViewCallback->PerformVoidCallback();
}

void CardManager::RefreshPresentationTreeView()
{
    if (m_refreshPresentationTreeViewCallback)
        m_refreshPresentationTreeViewCallback->PerformVoidCallback();
}

// The flag and its card are copied under one lock, so a caller cannot get the flag of one restore
// with the card of another.
std::pair<bool, CardRecord> CardManager::GetIsRestoringSharedCard() const
{
    std::lock_guard<std::mutex> lock(m_sharedCardMutex);
    return {m_isRestoringSharedCard, m_sharedCard};
}

void CardManager::SetIsRestoringSharedCard(bool restoring, const CardRecord& card)
{
    std::lock_guard<std::mutex> lock(m_sharedCardMutex);
    m_isRestoringSharedCard = restoring;
    m_sharedCard = card;
}

bool CardManager::HasScene() const
{
    if (!m_core)
        return false;
    // A data-only engine has no menus, session or viewer to restore into.
    if (!m_core->GetMenuStateMachine())
    {
        Print(PRINT_WARNING, "The engine has no scene to restore a card into.");
        return false;
    }
    return true;
}

// Takes a reading of the narration and the session, and lets CardRestore::Decide choose whether to
// tell the session, to open the projects here, or both. The opening itself is queued, so the
// projects are not yet open on return.
void CardManager::RestoreState(CardRecord card, bool isInitiator, bool fromSharedState)
{
    if (!HasScene())
        return;
    CardRestore::Reading reading;
    reading.narrationPlaying = m_core->GetNarrationPlayer()->GetState() == 2;
    reading.connected = IsConnected(*m_core);
    reading.openedName = SharedName(*m_core, StateSync::WorldState::OpenedProject);
    reading.attachedName = SharedName(*m_core, StateSync::WorldState::AttachedProject);
    const CardRestore::Decision decision = CardRestore::Decide(card, isInitiator, fromSharedState, reading);
    if (decision.publish)
    {
        // The flag and card are set before the names go out, so code that reacts to the names
        // already finds them.
        SetIsRestoringSharedCard(true, card);
        PublishNames(*m_core, card.m_projectName, card.m_projectName_2);
    }
    if (!decision.queue)
        return;
    // The card is captured by value because the caller's copy is gone when the task runs.
    // Capturing this relies on the alive check in QueueWhileAlive.
    QueueWhileAlive([this, card, isInitiator, fromSharedState]()
                    { OpenCardProjects(card, isInitiator, fromSharedState); });
}

// Restores with an attached project named by the caller instead of the one in the card. No Decide
// step is involved: the names are published and the projects opened once the queued task runs.
void CardManager::RestoreState(CardRecord card, const std::string& attachedProjectName)
{
    if (!HasScene())
        return;
    QueueWhileAlive([this, card, attachedProjectName]() { OpenCardProjectsByName(card, attachedProjectName); });
}

void CardManager::QueueWhileAlive(std::function<void()> task)
{
    // The manager goes with its Core, maybe before the main thread drains.
    std::shared_ptr<Shared> shared = m_shared;
    TaskManager::GetInstance()->AddCallback(new std::function<void()>(
        [shared, task]()
        {
            {
                // The lock covers the check and is released before the task, which may itself need
                // this mutex.
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (!shared->alive)
                    return;
            }
            task();
        }));
}

// Brings the menus to the project viewer and fills entry. The order matters: the stack is reset
// and gets its idle state before the viewer goes on top. If the library does not know the project,
// the menus are left idle and entry is untouched.
bool CardManager::EnterViewer(const CardRecord& card, VolumeLibrary::LibraryEntry& entry)
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    menus->Reset();
    menus->PushState<IdleMenuState>();
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    if (!library->HasEntry(card.m_projectName))
        return false;
    entry = library->GetEntry(card.m_projectName);
    menus->PushState<ProjectViewerMenuState>();
    // Pushing the state does not prove that the project loaded, so both the state and the project
    // are checked before a card is applied to it.
    if (!menus->IsProjectViewerState() || !m_core->GetProject())
    {
        Print(PRINT_WARNING, "The project viewer did not come up; %s was not opened.", card.m_projectName.c_str());
        return false;
    }
    return true;
}

void CardManager::EnterVisualisationMenu()
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    menus->PushState<DenseVoxelActionMenuState>();
    // View 0 of the virtual display is hidden and the display repositioned when the push has left
    // a menu open.
    if (menus->IsMenuOpen())
    {
        VirtualDisplay* display = m_core->GetVirtualDisplay();
        display->SetViewVisible(0, false);
        display->ResetPosition(false, false);
    }
}

void CardManager::OpenCardProjects(const CardRecord& card, bool isInitiator, bool fromSharedState)
{
    CardRestore::Context context;
    context.isInitiator = isInitiator;
    context.fromSharedState = fromSharedState;
    // The session and its names are read again, because they may have changed between RestoreState
    // and the moment the queue reached this task.
    context.connected = IsConnected(*m_core);
    context.openedName = SharedName(*m_core, StateSync::WorldState::OpenedProject);
    context.attachedName = SharedName(*m_core, StateSync::WorldState::AttachedProject);
    VolumeLibrary::LibraryEntry entry;
    const bool opened = EnterViewer(card, entry);
    if (opened)
        CardRestore::ApplyCard(*m_core, entry, card, context, m_refreshProjectInfoCallback);
    // Cleared whether or not the viewer came up, so a project that could not be opened does not
    // leave the restore marked as running. It comes after ApplyCard, which therefore still runs
    // with the flag as RestoreState left it.
    SetIsRestoringSharedCard(false);
    if (opened)
        EnterVisualisationMenu();
}

void CardManager::OpenCardProjectsByName(const CardRecord& card, const std::string& attachedProjectName)
{
    // The names are published before the viewer is entered, so the session hears of them even if
    // the project cannot be opened here.
    PublishNames(*m_core, card.m_projectName, attachedProjectName);
    VolumeLibrary::LibraryEntry entry;
    if (!EnterViewer(card, entry))
        return;
    CardRestore::ApplyCardByName(*m_core, entry, card, attachedProjectName);
    SetIsRestoringSharedCard(false);
    EnterVisualisationMenu();
}
