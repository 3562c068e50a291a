#pragma once

#include <string>

#include "ipc/ipccommand.h"

// The commands of the engine's command socket, by number (see
// NNGListener::CreateCommand). Each has only Execute; what its work needs
// later is captured by value.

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
