/*
 * Gives the state tests their shared helpers: in-memory files, reset states, Python runs returned
 * as text, and a thrown error turned into a string that can be compared like any other value.
 */
#include "statesynctest.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace StateSyncTest
{
QX::FileHandle Growable()
{
    return QX::FileHandle(new QX::MemoryFileAppenable(), "growable");
}

QX::FileHandle OverBytes(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "bytes");
}

std::string Contents(const QX::FileHandle& file)
{
    return std::string(file.GetPointerConst(), file.GetSize());
}

std::string RunWorldStatePy(const std::string& mode, const std::string& folder)
{
    // The exit code is not looked at, so a failing script shows only when the caller compares the
    // text.
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/worldstate.py"), {mode, folder});
    return python.output;
}

StateSync::WorldState FreshState()
{
    StateSync::WorldState state;
    state.Reset();
    return state;
}

std::vector<uint64_t> Offsets(const StateSync::WorldState& state)
{
    return std::vector<uint64_t>(state.GetSlotOffsets(), state.GetSlotOffsets() + StateSync::WorldState::k_slotCount);
}

std::string ErrorOf(const std::function<void()>& f)
{
    // Other exception types pass through to the caller, so they are not mistaken for "no error".
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace StateSyncTest
