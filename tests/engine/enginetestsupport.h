#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

class Core;
class ExecutionDriver;

namespace EngineTest
{
// Under the X server of $DISPLAY, with the resources of the build: an engine
// started in manual mode (no crash dumps) whose small window's context is
// current here. Null, with the failure reported, when it cannot start.
std::unique_ptr<ExecutionDriver> StartWithWindow(bool torchMode = false);

// The window's back buffer as RGBA bytes, bottom row first.
std::vector<uint8_t> ReadWindow(int width, int height);

// Makes the process take its resources from that folder (data.qx and loose
// files) and run in a fresh working folder of its own.
void UseResourceFolder(const std::string& folder);
// A fresh scratch folder that becomes the working folder.
std::string EnterFreshWorkingFolder(const std::string& name);
// A plain (unscrambled) zip archive of the given entries, written by
// python3's zipfile.
void WriteArchive(const std::string& path, const std::map<std::string, std::string>& entries);

// Session settings on loopback ports nobody holds: the server's UDP port
// and 32 free TCP ports from its slot base; the server stays off the
// network.
void UseLoopbackSessionPorts();
// frame() until done() holds; false after 15 s.
bool FramesUntil(const std::function<void()>& frame, const std::function<bool()>& done);
// Finds the session server on 127.0.0.1 and joins it with the code, running
// frame() until the client is admitted or refused; false when that takes
// more than 15 s.
bool JoinLoopbackSession(Core& core, const std::string& code, const std::function<void()>& frame);

// Records every message box instead of showing it.
class RecordingDialogs : public Platform::IDialogProvider
{
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override;
    std::vector<Platform::MessageBoxRequest> Requests() const;
    // The answer to every Yes/No box from now on (a DialogResult); -1, the
    // start, answers OK.
    void SetYesNoAnswer(int answer);

    // Installs a fresh recorder for the lifetime of the returned pointer.
    static std::shared_ptr<RecordingDialogs> Install();

private:
    mutable std::mutex m_mutex;
    std::vector<Platform::MessageBoxRequest> m_requests;
    int m_yesNoAnswer = -1;
};
} // namespace EngineTest
