#pragma once

#include <string>

struct sockaddr_un;

namespace IPC
{
// The setting's default: a socket in the user's runtime folder.
constexpr const char* kDefaultAddress = "ipc://$XDG_RUNTIME_DIR/orvane.ipc";

// The address of a setting value: "$XDG_RUNTIME_DIR" stands for
// PrivateRuntimeFolder(), and the address is refused when there is none.
// Only "ipc://" addresses are taken, so commands can come from this machine
// only; empty, with the reason in `why`, otherwise.
std::string ResolveAddress(const std::string& setting, std::string* why = nullptr);
// The "ipcAddress" setting resolved; the default while no configuration is
// loaded or the setting is empty.
std::string ConfiguredAddress(std::string* why = nullptr);
// Whether a pair socket listens at the ipc:// address: a connection that
// completes the protocol's greeting, then closes. NNG's own test before
// listening connects and closes without the greeting, and that leaves the
// engine listening there deaf to every later client.
bool SomeoneListens(const std::string& address);
// The Unix socket address of a file path; false when the path is empty or
// too long for one.
bool FillSocketAddress(const std::string& path, sockaddr_un& address);
// The folder that stands in for $XDG_RUNTIME_DIR: /tmp/orvane-UID, made
// with mode 0700 and refused when it is not a folder of ours that only we
// can enter. Empty when refused.
std::string PrivateTempFolder();
// $XDG_RUNTIME_DIR when it is set and a folder of ours that only we can
// enter, else PrivateTempFolder(); empty when refused.
std::string PrivateRuntimeFolder();
} // namespace IPC
