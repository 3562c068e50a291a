#include "capture/supplementalfiles/supplementalfilemanager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "audio/mp4decoder.h"
#include "capture/imagewriters/imagewriters.h"
#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "engine/core.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "misc/stringconversions.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "preview/preview.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "statesync/worldstate.h"
#include "studio/podium.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kImageFile = "_supplementalImage.png";
const char* const kVideoFile = "_supplementalVideo.mp4";
const char* const kThumbnailFile = "_ovcThumbnail.png";
// The shared state's "no name followed" mark: never a file name.
const char* const kNotFollowing = "\n";

using Format = SupplementalLibrary::SupplementalFileFormat;

// Bytes into one of the working files of the program data folder; its
// absolute path, or empty when it could not be written.
fs::path WriteWorkingFile(const char* name, const std::string& bytes)
{
    fs::path root;
    QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root);
    QX::FileHandle out = QX::FileSystem::OpenFile(name, QX::IFile::FILE_WRITE, QX::Location::ProgramData);
    if (!out.Valid() || !out.Write(bytes.data(), bytes.size()))
        return fs::path();
    out = QX::FileHandle();
    const fs::path path = QX::FileSystem::GetAbsolutePath(name, QX::Location::ProgramData);
    QX::FileSystem::GrantAllUsersFilePermission(path);
    return path;
}

std::string ReadAll(const QX::FileHandle& file)
{
    if (!file.Valid())
        return std::string();
    QX::FileHandle copy = file;
    const size_t at = copy.Tell();
    copy.Seek(0);
    std::string bytes = copy.ReadAll();
    copy.Seek(at);
    return bytes;
}

// A PNG decoded whole, top row first; empty when it does not decode.
Raster DecodePNG(const fs::path& path)
{
    PNGReader reader;
    if (!reader.OpenFiles({path.string()}))
        return Raster();
    const glm::ivec3 size = reader.GetSize();
    if (size.x <= 0 || size.y <= 0)
        return Raster();
    return reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
}
} // namespace

SupplementalFileManager::SupplementalFileManager(Core* core) : m_core(core)
{
    SupplementalLibrary* library = core ? core->GetSupplementalLibrary() : nullptr;
    m_slideIndex = library ? static_cast<int>(library->GetActiveFilesList().size()) : 0;
}

bool SupplementalFileManager::IsConnected() const
{
    const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Connected;
}

bool SupplementalFileManager::IsRecording() const
{
    const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Recording;
}

// --- the deck ---------------------------------------------------------------------------------

void SupplementalFileManager::SetSlideIndex(int index, bool forward)
{
    SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
    const SupplementalLibrary::PathList files = library ? library->GetActiveFilesList() : SupplementalLibrary::PathList();
    const int count = static_cast<int>(files.size());
    if (IsConnected())
    {
        // Videos do not play in a session: they are stepped over.
        const int step = forward ? 1 : -1;
        bool skipped = false;
        while (index >= 0 && index < count && SupplementalLibrary::GetFileFormat(files[index]) == SupplementalLibrary::MP4)
        {
            index += step;
            skipped = true;
        }
        MenuStateMachine* menus = m_core->GetMenuStateMachine();
        if (skipped && m_warnAboutVideoSlides && menus)
            menus->ShowPrompt("Video slides are currently not supported in multiplayer.", "Skipped video slide",
                              "Do Not Warn", "2", "Ok", [this] { m_warnAboutVideoSlides = false; }, nullptr, [] {});
    }
    if (index > count)
        index = 0;
    else if (index < 0)
    {
        m_slideIndex = count;
        SetDisplayImage(fs::path());
        return;
    }
    m_slideIndex = index;
    SetDisplayImage(index == count ? fs::path() : files[index]);
}

void SupplementalFileManager::SetDisplayImage(const fs::path& file)
{
    if (MP4Decoder* decoder = m_core ? m_core->GetMP4Decoder() : nullptr)
        decoder->Close();
    if (!m_core)
        return;
    if (NarrationPlayer* player = m_core->GetNarrationPlayer())
        player->RequireSupplementalFile(file.filename().string());
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(file, QX::Location::ProgramData);
    // Only a file that is certainly missing is ignored.
    struct stat info;
    if (!file.empty() && ::stat(absolute.c_str(), &info) != 0 && errno == ENOENT)
        return;
    const std::string name = file.filename().string();
    switch (SupplementalLibrary::GetFileFormat(file))
    {
    case SupplementalLibrary::PNG:
        SetImage(file);
        break;
    case SupplementalLibrary::OVC:
        if (IsConnected())
        {
            TaskManager::GetInstance()->AddTask(new TaskManager::Task(
                [this, file](std::function<void()>& done) { done = ShareCollectionThumbnail(file); }));
        }
        else
        {
            m_displayImageName = name;
            ShowCollectionThumbnail(name);
        }
        break;
    case SupplementalLibrary::MP4:
        if (IsConnected())
            break;
        m_displayImageName = name;
        if (!name.empty())
            ShowVideo(name);
        else
            ClearDisplay();
        break;
    default:
        ClearDisplay();
        break;
    }
}

void SupplementalFileManager::SetImage(const fs::path& file)
{
    if (IsConnected())
    {
        // The picture shows when it comes back through the shared state.
        ShareImage(file);
        return;
    }
    m_displayImageName = file.filename().string();
    if (!m_displayImageName.empty())
        ShowImage(m_displayImageName);
    else
        ClearDisplay();
}

void SupplementalFileManager::ClearDisplay()
{
    m_displayImageName.clear();
    if (MP4Decoder* decoder = m_core ? m_core->GetMP4Decoder() : nullptr)
        decoder->Close();
    if (RoomManager* room = m_core ? m_core->GetRoom() : nullptr)
        room->SetDisplayState(0);
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (client && client->IsActiveState())
        client->UpdateSupplementalImage(std::string(), QX::FileHandle(new QX::MemoryFileAppenable(), ""));
}

void SupplementalFileManager::ShareImage(const fs::path& file)
{
    // Read on the pool; the session hears of it on the main thread.
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(file, QX::Location::ProgramData);
    const std::string name = file.filename().string();
    Core* core = m_core;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([absolute, name, core](std::function<void()>& done) {
        const std::string bytes = ReadAll(QX::FileSystem::OpenFile(absolute, QX::IFile::FILE_READ, QX::Location::WorkingDir));
        done = [bytes, name, core] {
            QX::FileHandle image(new QX::MemoryFileAppenable(), "");
            image.Write(bytes.data(), bytes.size());
            image.Seek(0);
            if (MultiplayerClient* client = core->GetMultiplayerClient())
                client->UpdateSupplementalImage(name, image);
        };
    }));
}

std::function<void()> SupplementalFileManager::ShareCollectionThumbnail(const fs::path& file)
{
    // Runs on the pool: the thumbnail is decoded and encoded here, the
    // session hears of it in the completion.
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(file, QX::Location::ProgramData);
    const CardRecord card = CardManager::GetSupplementalCard(absolute);
    const fs::path thumbnail = WriteWorkingFile(kThumbnailFile, Base64Decode(card.m_imageDataThumbnail));
    const Raster picture = thumbnail.empty() ? Raster() : DecodePNG(thumbnail);
    if (!picture.Valid())
        return nullptr;
    const glm::ivec3 size(640, 360, 1);
    const std::vector<uint8_t> png = Raster2PNG(picture.Resize(size, true).MirrorY());
    const std::string bytes(png.begin(), png.end());
    const std::string name = file.filename().string();
    Core* core = m_core;
    return [bytes, name, core] {
        QX::FileHandle image(new QX::MemoryFileAppenable(), "");
        image.Write(bytes.data(), bytes.size());
        image.Seek(0);
        if (MultiplayerClient* client = core->GetMultiplayerClient())
            client->UpdateSupplementalImage(name, image);
    };
}

// --- finding what to show ---------------------------------------------------------------------

std::string SupplementalFileManager::SharedBytes() const
{
    const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    return world ? ReadAll(world->GetSupplementalImage()) : std::string();
}

std::string SupplementalFileManager::EntryBytes(const std::string& name, bool presentationOnly) const
{
    const PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    if (presentations && (presentations->GetState() == 1 || (!presentationOnly && presentations->GetState() == 2)))
    {
        for (const PresentationFile::SupplementaryFile& entry : presentations->GetCurrentPresentation().files)
            if (entry.name == name)
                return ReadAll(entry.file);
    }
    return std::string();
}

fs::path SupplementalFileManager::FindImage(const std::string& name) const
{
    const PresentationManager* presentations = m_core->GetPresentationManager();
    const int state = presentations ? presentations->GetState() : 0;
    std::string bytes;
    if (state == 1 || state == 2)
    {
        bytes = EntryBytes(name, false);
        if (bytes.empty())
            bytes = SharedBytes();
    }
    else
    {
        SupplementalLibrary* library = m_core->GetSupplementalLibrary();
        const std::string path = library ? library->GetPath(name) : std::string();
        if (!path.empty())
            return QX::FileSystem::GetAbsolutePath(path, QX::Location::ProgramData);
        bytes = SharedBytes();
    }
    return bytes.empty() ? fs::path() : WriteWorkingFile(kImageFile, bytes);
}

fs::path SupplementalFileManager::FindCollectionThumbnail(const std::string& name) const
{
    CardRecord card;
    bool found = false;
    const PresentationManager* presentations = m_core->GetPresentationManager();
    if (presentations && presentations->GetState() == 1)
    {
        for (const PresentationFile::SupplementaryFile& entry : presentations->GetCurrentPresentation().files)
            if (entry.name == name)
            {
                card = CardRecords::FromBytes(ReadAll(entry.file));
                found = true;
                break;
            }
    }
    else if (SupplementalLibrary* library = m_core->GetSupplementalLibrary())
    {
        const std::string path = library->GetPath(name);
        if (!path.empty())
        {
            card = CardManager::GetSupplementalCard(QX::FileSystem::GetAbsolutePath(path, QX::Location::ProgramData));
            found = true;
        }
    }
    if (found)
        return WriteWorkingFile(kThumbnailFile, Base64Decode(card.m_imageDataThumbnail));
    const std::string bytes = SharedBytes();
    return bytes.empty() ? fs::path() : WriteWorkingFile(kImageFile, bytes);
}

fs::path SupplementalFileManager::FindVideo(const std::string& name) const
{
    const std::string bytes = EntryBytes(name, true);
    const PresentationManager* presentations = m_core->GetPresentationManager();
    const bool playing = presentations && presentations->GetState() == 1;
    const std::string data = playing ? bytes : SharedBytes();
    if (!data.empty())
        return WriteWorkingFile(kVideoFile, data);
    // Only a library file of that name: a shared name is no path.
    SupplementalLibrary* library = m_core->GetSupplementalLibrary();
    const std::string path = library && !playing ? library->GetPath(name) : std::string();
    return path.empty() ? fs::path() : QX::FileSystem::GetAbsolutePath(path, QX::Location::ProgramData);
}

// --- showing ----------------------------------------------------------------------------------

Raster SupplementalFileManager::Letterbox(const Raster& image)
{
    const glm::ivec3 size = image.GetSize();
    const int w = size.x;
    const int h = size.y;
    if (w <= 0 || h <= 0)
        return Raster();
    glm::ivec3 canvas(w, h, size.z);
    if (static_cast<float>(w) / static_cast<float>(h) >= 1.5f)
        canvas.y = static_cast<int>(static_cast<float>(w) * 0.6666667f);
    else
        canvas.x = static_cast<int>(static_cast<float>(h) * 1.5f);
    Raster out = Raster::ConstructEmpty(image.GetDataType(), canvas);
    if (out.GetData())
        std::memset(out.GetData(), 0, out.GetDataSize());
    out.Place(image, glm::ivec3((canvas.x - w) / 2, static_cast<int>((canvas.y - h) * 0.5f), 0));
    return out;
}

bool SupplementalFileManager::ShowPicture(const fs::path& absolute, const std::string& name)
{
    const Raster picture = absolute.empty() ? Raster() : DecodePNG(absolute);
    if (!picture.Valid())
    {
        // Nothing of that name: the screen shows nothing rather than the
        // previous slide.
        m_displayImageName.clear();
        if (RoomManager* room = m_core->GetRoom())
            room->SetDisplayState(0);
        return false;
    }
    if (RoomManager* room = m_core->GetRoom())
        room->DisplayRaster(Letterbox(picture.MirrorY()), true);
    // Narrations record the picture by name only.
    if (IsRecording())
        m_core->GetMultiplayerClient()->UpdateSupplementalImage(name, QX::FileHandle());
    return true;
}

void SupplementalFileManager::ShowImage(const std::string& name)
{
    ShowPicture(FindImage(name), name);
}

void SupplementalFileManager::ShowCollectionThumbnail(const std::string& name)
{
    ShowPicture(FindCollectionThumbnail(name), name);
}

void SupplementalFileManager::ShowVideo(const std::string& name)
{
    const fs::path path = FindVideo(name);
    MP4Decoder* decoder = m_core->GetMP4Decoder();
    if (path.empty() || !decoder)
        return;
    if (decoder->Open(path.string().c_str()))
        decoder->Play();
    if (IsRecording())
        m_core->GetMultiplayerClient()->UpdateSupplementalImage(name, QX::FileHandle());
}

void SupplementalFileManager::LaunchOVC(const fs::path& file)
{
    CardManager* cards = m_core ? m_core->GetCardManager() : nullptr;
    if (!cards)
        return;
    const CardRecord card =
        CardManager::GetSupplementalCard(QX::FileSystem::GetAbsolutePath(file, QX::Location::ProgramData));
    cards->RestoreState(card, true, false);
}

void SupplementalFileManager::Update(float)
{
    if (!m_core)
        return;
    const NarrationPlayer* player = m_core->GetNarrationPlayer();
    const LearningModuleState* modules = m_core->GetLearningModuleState();
    const bool narrating = player && (player->GetState() == 2 || player->GetState() == 3);
    const StateSync::WorldState* world = m_core->GetWorldState();
    if (!narrating && !IsConnected() && !(modules && modules->IsRunning()))
        m_lastSharedName = kNotFollowing;
    else if (world && world->GetSupplementalImageName() != m_lastSharedName)
    {
        const std::string name = world->GetSupplementalImageName();
        m_lastSharedName = name;
        MP4Decoder* decoder = m_core->GetMP4Decoder();
        if (name != m_displayImageName)
        {
            if (name.empty())
                ClearDisplay();
            // A shared name is one file's name, never a path.
            else if (!QX::SafePath::IsSafeFileName(name))
                ClearDisplay();
            else
            {
                m_displayImageName = name;
                switch (SupplementalLibrary::GetFileFormat(name))
                {
                case SupplementalLibrary::PNG:
                    if (decoder)
                        decoder->Close();
                    ShowImage(name);
                    break;
                case SupplementalLibrary::OVC:
                    if (decoder)
                        decoder->Close();
                    ShowCollectionThumbnail(name);
                    break;
                case SupplementalLibrary::MP4:
                    ShowVideo(name);
                    break;
                default:
                    if (decoder)
                        decoder->Close();
                    break;
                }
            }
        }
    }
    SupplementalLibrary* library = m_core->GetSupplementalLibrary();
    if (library && library->GetIsActiveDirectoryDirty())
    {
        m_slideIndex = static_cast<int>(library->GetActiveFilesList().size());
        Podium* podium = m_core->GetPodium();
        if (Preview* preview = podium ? podium->GetRecorderPreview() : nullptr)
            preview->SetIsDirty(true);
        library->SetIsActiveDirectoryDirty(false);
    }
}
