#include "ipc/ipccommands.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include <json/writer.h>

#include "bindings/csharpcallback.h"
#include "cards/cardmanager.h"
#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/jsontext.h"
#include "online/login/userauthenticator.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

namespace
{
std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The render schemes of the current project; null with the reply to give
// when there is no project or it is not a volume project.
RenderSchemes* CurrentSchemes(Core* core, const char* verb, std::string& reply)
{
    BaseProject* project = core ? core->GetProject() : nullptr;
    if (!project)
    {
        reply = std::string("Cannot ") + verb + " shader settings because no project is open.";
        return nullptr;
    }
    VoxelProject* volume = project->ToVoxelProject();
    RenderSchemes* schemes = volume ? volume->GetRenderSchemes() : nullptr;
    if (!schemes)
        reply = std::string("Cannot ") + verb + " shader settings because no volume project is open.";
    return schemes;
}

// A path with a 0 byte in it would name another file than the one replied.
bool UsablePath(const std::string& path)
{
    return !path.empty() && path.find('\0') == std::string::npos;
}

// Shader-settings files are a few kilobytes; a larger one is refused unread.
constexpr size_t kMaxSettingsFileBytes = 16u << 20;

// A shader-settings file as read, off the main thread.
struct SettingsFile
{
    enum Status
    {
        Missing,
        Unreadable,
        Read,
    };
    Status status = Missing;
    Json::Value document;
};

SettingsFile ReadSettingsFile(const std::string& path)
{
    SettingsFile result;
    if (!UsablePath(path) || !QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
        return result;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
        return result;
    result.status = SettingsFile::Unreadable;
    if (file.GetSize() > kMaxSettingsFileBytes)
        return result;
    std::string bytes(file.GetSize(), '\0');
    size_t read = 0;
    std::string text;
    // A text that does not parse would reset the render state to nothing.
    if (!file.Read(&bytes[0], bytes.size(), &read) || read != bytes.size() || !ReadShaderSettingsText(bytes, text) ||
        !ParseJson(text, result.document))
        return result;
    result.status = SettingsFile::Read;
    return result;
}

std::string ImportFrom(Core* core, const std::string& path, const SettingsFile& file)
{
    std::string reply;
    RenderSchemes* schemes = CurrentSchemes(core, "import", reply);
    if (!schemes)
        return reply;
    if (file.status == SettingsFile::Missing)
        return "Could not open shader settings JSON file at " + Quoted(path) + ".";
    if (file.status == SettingsFile::Unreadable)
        return "Could not load shader settings from " + Quoted(path) + ".";
    schemes->Deserialize(file.document);
    return "Loaded shader settings from " + Quoted(path) + ".";
}

std::string ExportTo(Core* core, const std::string& path)
{
    std::string reply;
    RenderSchemes* schemes = CurrentSchemes(core, "export", reply);
    if (!schemes)
        return reply;
    if (!UsablePath(path))
        return "Could not open file " + Quoted(path) + " for writing.";
    // A file that exists stays whole until the new one is complete.
    QX::AtomicFileWriter writer{boost::filesystem::path(path)};
    if (!writer.Valid())
        return "Could not open file " + Quoted(path) + " for writing.";
    QX::FileHandle& file = writer.GetHandle();
    const std::string text = Json::FastWriter().write(schemes->Serialize());
    const uint32_t length = static_cast<uint32_t>(text.size());
    char prefix[4];
    for (int i = 0; i < 4; ++i)
        prefix[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    if (!file.Write(prefix, 4) || !file.Write(text.data(), text.size()) || !writer.Commit())
        return "Could not open file " + Quoted(path) + " for writing.";
    return "Exported shader settings to " + Quoted(path) + ".";
}
} // namespace

void ImportShaderSettingsCommand::Execute(const void* data, size_t length)
{
    // The file is read here, so that no file holds up a frame; the render
    // schemes belong to the main thread, which draws with them.
    const std::string path = IPCArgumentText(data, length);
    const SettingsFile file = ReadSettingsFile(path);
    Core* core = m_core;
    ReplyFromMainThread([core, path, file]() { return ImportFrom(core, path, file); }, false);
}

void ExportShaderSettingsCommand::Execute(const void* data, size_t length)
{
    const std::string path = IPCArgumentText(data, length);
    Core* core = m_core;
    ReplyFromMainThread([core, path]() { return ExportTo(core, path); }, false);
}

void RefreshCommand::Execute(const void*, size_t)
{
    Core* core = m_core;
    ReplyFromMainThread(
        [core]() -> std::string {
            if (CardManager* cards = core->GetCardManager())
            {
                cards->RefreshProjectTreeView();
                cards->RefreshPresentationTreeView();
            }
            MenuStateMachine* menus = core->GetMenuStateMachine();
            if (menus && menus->IsGivenState(IState::MAIN_MENU) && menus->GetEventManager())
            {
                // As a released button of the menus would send it.
                QX::BasicEvents::GUIAction action;
                action.m_action = "mm_refresh_scroll_items";
                menus->GetEventManager()->Dispatch(action, 1);
            }
            return "Refreshed project and presentation list.";
        },
        true);
}

void AuthenticateCommand::Execute(const void* data, size_t length)
{
    const std::vector<std::string> words = SplitIPCText(IPCArgumentText(data, length), ' ');
    UserAuthenticator* authenticator = m_core ? m_core->GetUserAuthenticator() : nullptr;
    // The back end's answer is waited for on a pool worker: the frames go on.
    ReplyAfterWork([authenticator, words]() -> MainThreadReply {
        // The login needs a token and an account; a third word becomes the
        // administrator id only for a user who has just proved who they are.
        const bool succeeded =
            authenticator && words.size() >= 2 && authenticator->LogInWithToken(words[0], words[1], false) == 0;
        if (succeeded && words.size() >= 3)
            authenticator->SetAdminID(words[2]);
        return [authenticator, succeeded]() -> std::string {
            if (!succeeded)
                return "Authentication has failed.";
            // The cloud handlers take the keys on this frame's update.
            authenticator->NotifyLoginStatusBar();
            return "Authentication has succeeded.";
        };
    });
}

void ShutDownCommand::Execute(const void*, size_t)
{
    Core* core = m_core;
    RunOnMainThread(
        [core](IPCCommand& command) -> std::function<void()> {
            command.PushReply("Orvane is shutting down.");
            command.SetFinished();
            // The host may end the engine, and with it the receiver, in there.
            return [core]() { core->CloseOrvaneFromLayoutManager(); };
        },
        false);
}

void CloseProjectsCommand::Execute(const void*, size_t)
{
    Core* core = m_core;
    ReplyFromMainThread(
        [core]() -> std::string {
            core->CloseProjects();
            if (MenuStateMachine* menus = core->GetMenuStateMachine())
            {
                menus->Reset();
                menus->PushState<IdleMenuState>();
            }
            return "Closed opened projects.";
        },
        true);
}
