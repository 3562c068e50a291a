#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ipc/ipccommand.h"

class VoxelProject;

// The commands of the engine's command socket, by number (see
// NNGListener::CreateCommand). Each has only Execute; what its work needs
// later is captured by value.

// 0: opens one project of the volume library by name as the current
// project, or two (the second attached beside it), "A" or "A\tB". Replies
// once the first is current and idle, or after "ipcOpenProjectSeconds".
class ORV_API OpenProjectsCommand final : public IPCCommand
{
public:
    explicit OpenProjectsCommand(Core* core);
    ~OpenProjectsCommand();
    void Execute(const void* data, size_t length) override;

private:
    struct Work;
    // On the receive thread: whether the first project is current and idle
    // (asked of the main thread), or the time is up.
    void WaitForOpen();

    std::unique_ptr<Work> m_work;
};

// 1: converts a TIFF series or a SlideBook file into a new project folder,
// "SOURCE\tFOLDER\tNAME\tBITS[\tX,Y,Z]", enters it into Core's volume library
// and applies the source's display defaults and the voxel size given.
// Nothing is removed or made for a request that is refused.
class ORV_API CreateProjectCommand final : public IPCCommand
{
public:
    explicit CreateProjectCommand(Core* core);
    ~CreateProjectCommand();
    void Execute(const void* data, size_t length) override;

private:
    struct Work;
    // On the receive thread: creates the project and starts the conversion,
    // then reports its progress until it ends.
    void Convert();
    // On the main thread: the library entry, the project's defaults and its
    // voxel size.
    void Finish();

    std::unique_ptr<Work> m_work;
};

// 2: loads the current volume project's render state from a shader-settings
// file (the argument path), on the main thread.
class ORV_API ImportShaderSettingsCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 3: writes the current volume project's render state to a shader-settings
// file (the argument path), on the main thread.
class ORV_API ExportShaderSettingsCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 4: asks the host to refresh its project and presentation lists, and the
// main menu its own when it is on top.
class ORV_API RefreshCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 9: logs in with "TOKEN ACCOUNT [ADMIN]"; the administrator id is taken only
// when the login succeeded.
class ORV_API AuthenticateCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 10: replies, then asks the host to close the application.
class ORV_API ShutDownCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 11: closes the open projects and returns the menus to their idle state.
class ORV_API CloseProjectsCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 5: plays the library presentation "<name>.ovp" from its first item, or
// with the name " " only stops the one that plays. The first tab ends the
// name.
class ORV_API PlayPresentationCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 6: joins the private session server that has the access code (field 1),
// proving the code, or leaves the session for " ".
class ORV_API MultiplayerCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 12: clears the scene, plays the library presentation "<name>.ovp" (the
// whole text) and records it as a video; replies once the recording ended.
class ORV_API RecordPresentationCommand final : public IPCCommand
{
public:
    explicit RecordPresentationCommand(Core* core);
    ~RecordPresentationCommand();
    void Execute(const void* data, size_t length) override;

private:
    struct Work;
    // On the receive thread: follows the capture, asked of the main thread.
    void WaitForRecording();

    std::unique_ptr<Work> m_work;
};

// 7: shoots confetti 1 to 50 times (field 1, decimal digits only).
class ORV_API ConfettiCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 8: shows the text on the head-up display for 15 s.
class ORV_API MessageCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};

// 13: "DIAMETER CHANNEL": stores the cell diameter, selects every block of
// the current project and runs the find-cells step on the channel, then
// shows the masks as preview.
class ORV_API FindCellsCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;

    // The find-cells step the host provides (project, zero-based channel,
    // whole selection); none at the start, when the command only prepares
    // the selection and the preview. Main thread.
    using Step = std::function<void(VoxelProject& project, int channelIndex, bool wholeSelection)>;
    static void SetFindCellsStep(Step step);
};

// 14: "ADMIN/FILE": downloads the slide from the slide service
// ("slideServiceAddress"), saves it under UserPictures/OrvaneSlides and
// shows it, letterboxed to 3:2, on the room's television.
class ORV_API TVSlideCommand final : public IPCCommand
{
public:
    using IPCCommand::IPCCommand;
    void Execute(const void* data, size_t length) override;
};
