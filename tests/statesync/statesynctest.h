#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qxframework/qxfilesystem/filehandle.h"
#include "statesync/worldstate.h"

namespace StateSyncTest
{
QX::FileHandle Growable();
// A read-only file over a copy of the bytes.
QX::FileHandle OverBytes(const std::string& bytes);
std::string Contents(const QX::FileHandle& file);
// Runs worldstate.py in a mode over a folder; its output (expected "ok").
std::string RunWorldStatePy(const std::string& mode, const std::string& folder);
// A state after Reset.
StateSync::WorldState FreshState();
// The 32 slot offsets.
std::vector<uint64_t> Offsets(const StateSync::WorldState& state);
// The message of the std::runtime_error f throws, "no error" without one.
std::string ErrorOf(const std::function<void()>& f);
} // namespace StateSyncTest
