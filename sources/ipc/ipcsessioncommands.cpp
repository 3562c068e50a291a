#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "engine/sessionjoin.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "hud/hud.h"
#include "ipc/ipccommands.h"
#include "ipc/ipcprotocol.h"
#include "ipc/ipcsessionargs.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/backend/backendcalls.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "online/http/urlresponse.h"
#include "projectfileio/project/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/istateprocessor.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kSlideAddressVariable = "slideServiceAddress";
constexpr const char* kSlideFolder = "OrvaneSlides";
// Slides are pictures of a few megabytes; a larger answer is refused.
constexpr uint64_t kMaxSlideReplyBytes = 64u << 20;
constexpr int kSlideTimeoutSeconds = 30;

std::mutex& StepMutex()
{
    static std::mutex mutex;
    return mutex;
}

FindCellsCommand::Step& FindCellsStep()
{
    static FindCellsCommand::Step step;
    return step;
}

// Leaves a session the client is in or joining.
void LeaveSession(MultiplayerClient& client)
{
    if (client.GetState() != MultiplayerClient::Disconnected)
    {
        client.Disconnect();
        client.Deinit();
    }
}
} // namespace

void MultiplayerCommand::Execute(const void* data, size_t length)
{
    const std::vector<std::string> fields = SplitIPCText(IPCArgumentText(data, length), '\t');
    const std::string code = fields.empty() ? std::string() : fields[0];
    const bool leaving = code == " ";
    ServerInfo server;
    if (!leaving)
    {
        // Blocks this thread until the rooms service answers.
        server = ServerSecretaryRelay::FindPrivateRoom(code);
        if (server.name == "DNE")
        {
            PushReply("Could not find a server with access code: " + code);
            SetFinished();
            return;
        }
        if (server.procHash != StateProcessorRegister::GetProcessorHash())
        {
            PushReply("This version of Orvane is not compatible with the selected server.");
            SetFinished();
            return;
        }
    }
    Core* core = m_core;
    ReplyFromMainThread(
        [core, leaving, server, code]() -> std::string {
            MultiplayerClient* client = core->GetMultiplayerClient();
            if (client)
                LeaveSession(*client);
            if (leaving)
                return "Disconnecting from multiplayer server.";
            if (!client)
                return "Connecting to the selected server.";
            client->Init();
            // The join proves the code, so a server can refuse a stranger.
            ConnectToSession(*core, server, code);
            return "Connecting to the selected server.";
        },
        true);
}

void ConfettiCommand::Execute(const void* data, size_t length)
{
    int shots = 0;
    if (!IPC::ConfettiShots(IPCArgumentText(data, length), shots))
    {
        PushReply("Invalid argument for shooting confetti.");
        SetFinished();
        return;
    }
    Core* core = m_core;
    ReplyFromMainThread(
        [core, shots]() -> std::string {
            if (ConfettiManager* confetti = core->GetConfettiManager())
                for (int i = 0; i < shots; ++i)
                    confetti->ShootConfetti();
            return "Shooting confetti.";
        },
        true);
}

void MessageCommand::Execute(const void* data, size_t length)
{
    const std::string text = IPC::MessageText(IPCArgumentText(data, length));
    Core* core = m_core;
    ReplyFromMainThread(
        [core, text]() -> std::string {
            std::string wrapped = text;
            // "Large" only measures the lines; the HUD draws in its own style.
            if (TextEngine* engine = TextEngine::GetInstance())
            {
                const int style = engine->GetFontStyleIndex("Large");
                if (style >= 0)
                    wrapped = engine->GetWordWrappedString(text, 500, style);
            }
            if (HUD* hud = core->GetHUD())
                hud->ShowText(wrapped, 15000, 1);
            return "Message displayed.";
        },
        true);
}

void FindCellsCommand::SetFindCellsStep(Step step)
{
    std::lock_guard<std::mutex> lock(StepMutex());
    FindCellsStep() = std::move(step);
}

void FindCellsCommand::Execute(const void* data, size_t length)
{
    int diameter = 0;
    int channel = 0;
    const IPC::FindCellsCheck check = IPC::ReadFindCellsArgs(IPCArgumentText(data, length), diameter, channel);
    if (check == IPC::FindCellsCheck::Invalid)
    {
        PushReply("Invalid argument for running ovFind; arguments must be positive integers.");
        SetFinished();
        return;
    }
    if (check == IPC::FindCellsCheck::DiameterOutOfRange)
    {
        PushReply("Channel diameter must be between 1 and 200.");
        SetFinished();
        return;
    }
    // Stored (saved, the host told) even when the channel is refused next.
    ConfigManager::SetFloatVariable("ovFindCellSize", static_cast<float>(diameter));
    if (check == IPC::FindCellsCheck::ChannelOutOfRange)
    {
        PushReply("Channel number must be between 1 and 4.");
        SetFinished();
        return;
    }
    // The project, its selection, the VR selector and the octree belong to
    // the main thread: the checks and every step run there, in order.
    Core* core = m_core;
    ReplyFromMainThread(
        [core, channel]() -> std::string {
            VoxelProject* project = core->GetCurrentProject();
            if (!project)
                return "Project must be open to run ovFind.";
            if (project->GetChannelCount() < channel)
                return "Project does not contain specified channel.";
            if (std::shared_ptr<BlockSelector> selector = project->GetBlockSelector())
            {
                selector->SetResolutionLevel(project->GetProjectFile().GetPyramidHeight());
                selector->SelectAll();
            }
            if (VRSelector* vr = core->GetVRSelector())
                vr->TrySetState(VRSelector::VR_STATE_OFF);
            Step step;
            {
                std::lock_guard<std::mutex> lock(StepMutex());
                step = FindCellsStep();
            }
            if (step)
                step(*project, channel - 1, true);
            // The step may have changed the current project.
            if (VoxelProject* current = core->GetCurrentProject())
                current->GetOctree()->ToggleMaskPreviewMode(true);
            return "ovFind finished.";
        },
        true);
}

namespace
{
enum class SlideOutcome
{
    NotOpened,
    NotRead,
    Shown,
};

// Downloads and saves the slide; its path, or empty when nothing could be
// saved. unreadable: saved nothing because the reply held no picture.
std::string DownloadSlide(const std::string& adminID, const std::string& fileName, bool& unreadable)
{
    unreadable = false;
    std::string base;
    if (!BackEnd::ConfiguredBase(kSlideAddressVariable, base))
        return std::string();
    WebUtils::UrlRequest request;
    request.SetUrl(base + "/getSlide/");
    request.SetMethod(1);
    BackEnd::AddClientSecret(request);
    request.SetHeader("Content-Type", "application/json");
    request.AddParameter("adminID", adminID);
    request.AddParameter("fileName", fileName);
    request.SetTimeout(kSlideTimeoutSeconds);
    request.SetMaxBodyBytes(kMaxSlideReplyBytes);
    WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request);
    if (!response || response->HasFailed() || response->GetStatusCode() != 200)
        return std::string();
    std::string body;
    response->GetString(body);
    const IPC::SlideReply reply = IPC::ReadSlideReply(body);
    if (reply.status == IPC::SlideReply::NoFile)
        return std::string();
    if (reply.status == IPC::SlideReply::NoData)
    {
        unreadable = true;
        return std::string();
    }
    const boost::filesystem::path folder = QX::FileSystem::GetAbsolutePath(kSlideFolder, QX::Location::UserPictures);
    if (folder.empty())
        return std::string();
    // The pictures root itself may not exist yet.
    boost::system::error_code error;
    boost::filesystem::create_directories(folder, error);
    if (error)
        return std::string();
    const boost::filesystem::path path = folder / reply.fileName;
    // A slide of the same name is replaced whole, never half-written.
    QX::AtomicFileWriter writer{path};
    if (!writer.Valid() || !writer.GetHandle().Write(reply.bytes.data(), reply.bytes.size()) || !writer.Commit())
        return std::string();
    QX::FileSystem::GrantAllUsersFilePermission(path);
    return path.string();
}
} // namespace

void TVSlideCommand::Execute(const void* data, size_t length)
{
    std::string adminID;
    std::string fileName;
    if (!IPC::ReadSlideArgs(IPCArgumentText(data, length), adminID, fileName))
    {
        PushReply("Invalid argument for setting TV slide.");
        SetFinished();
        return;
    }
    bool unreadable = false;
    const std::string path = DownloadSlide(adminID, fileName, unreadable);
    if (path.empty())
    {
        PushReply(unreadable ? "Could not read file." : "Could not open file.");
        SetFinished();
        return;
    }
    PNGReader reader;
    const glm::ivec3 size = reader.OpenFiles({path}) ? reader.GetSize() : glm::ivec3(-1);
    const Raster picture =
        size.x > 0 && size.y > 0 && size.z == 1 ? reader.ReadBlock(glm::ivec3(0), size, 0) : Raster();
    // The television's row order and its 3:2 frame.
    const Raster canvas = picture.Valid() ? VRSelector::MakeTelevisionPicture(picture) : Raster();
    if (!canvas.Valid())
    {
        PushReply("Could not read file.");
        SetFinished();
        return;
    }
    Core* core = m_core;
    ReplyFromMainThread(
        [core, canvas]() -> std::string {
            if (RoomManager* room = core->GetRoom())
                room->DisplayRaster(canvas, true);
            return "Set TV slide.";
        },
        true);
}
