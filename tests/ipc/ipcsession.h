#pragma once
// What the command-socket tests share: an engine under Xvfb whose listener
// has a runtime folder of its own, and the peers that talk to it from other
// processes (nngpeer.py, nngcat), with the engine drawing frames meanwhile.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "ipc/nnglistener.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"

namespace IPCTests
{
// The bytes as hex digits without spaces, as nngpeer.py prints them.
inline std::string Hex(const std::string& bytes)
{
    std::string text = OrvTest::HexDump(bytes);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// A reply as it travels: the text and its 0 byte.
inline std::string Reply(const std::string& text)
{
    return Hex(text + std::string(1, '\0'));
}
const std::string kEnd = "0900";

inline std::vector<std::string> JsonList(const std::string& text)
{
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::vector<std::string> items;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isArray())
    {
        ADD_FAILURE() << "peer printed: " << text;
        return items;
    }
    for (const Json::Value& item : value)
        items.push_back(item.asString());
    return items;
}

// A fresh folder that stands for the user's runtime folder, mode 0700.
inline std::string FreshRuntimeFolder()
{
    char pattern[] = "/tmp/orvipc-XXXXXX";
    const char* folder = mkdtemp(pattern);
    return folder ? folder : "";
}

class IPCSession : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        m_runtime = FreshRuntimeFolder();
        ASSERT_FALSE(m_runtime.empty());
        m_env = std::make_unique<OrvTest::ScopedEnv>("XDG_RUNTIME_DIR", m_runtime.c_str());
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(m_core->GetNNGListener(), nullptr);
        ASSERT_TRUE(m_core->GetNNGListener()->IsListening());
        m_address = "ipc://" + m_runtime + "/orvane.ipc";
        ASSERT_EQ(m_core->GetNNGListener()->GetAddress(), m_address);
    }
    void TearDown() override
    {
        MenuTest::MenuSession::TearDown();
        m_env.reset();
        OrvTest::RunCommand("rm -rf " + OrvTest::ShellQuote(m_runtime));
    }

    // Runs the command line in another thread while the engine draws frames;
    // its standard output.
    std::string WhileRunning(const std::string& commandLine)
    {
        std::future<OrvTest::ProcessResult> result =
            std::async(std::launch::async, [commandLine]() { return OrvTest::RunCommand(commandLine); });
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            m_driver->Update();
        return result.get().output;
    }

    // nngpeer.py's messages, as hex (to the engine's address unless another
    // is given).
    std::vector<std::string> Peer(const std::string& mode, const std::vector<std::string>& requests,
                                  const std::string& address = std::string())
    {
        std::string line = "python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/nngpeer.py") + " " +
                           OrvTest::ShellQuote(address.empty() ? m_address : address) + " " + mode;
        for (const std::string& request : requests)
            line += " " + OrvTest::ShellQuote(request);
        return JsonList(WhileRunning(line));
    }

    // nngcat's messages for one request of those bytes, as hex: it prints
    // each message as a quoted "\xHH" run on a line of its own.
    std::vector<std::string> Nngcat(const std::string& request)
    {
        const std::string file = m_runtime + "/nngcat.bin";
        OrvTest::WriteFile(file, request);
        const std::string printed = WhileRunning("nngcat --pair0 --dial " + OrvTest::ShellQuote(m_address) + " --file " +
                                                 OrvTest::ShellQuote(file) + " --hex --recv-timeout 1");
        std::vector<std::string> messages;
        for (std::string line : OrvTest::SplitLines(printed))
        {
            std::string hex;
            for (size_t at = line.find("\\x"); at != std::string::npos; at = line.find("\\x", at + 4))
                hex += line.substr(at + 2, 2);
            messages.push_back(hex);
        }
        return messages;
    }

    // The current volume project, opened from a small project file.
    RenderSchemes* OpenVolume()
    {
        VoxelProject* project = OpenProject(ProjectTest::WriteSmallProjectFile("ipcshader", 2));
        return project ? project->GetRenderSchemes() : nullptr;
    }

    std::string m_runtime;
    std::string m_address;
    std::unique_ptr<OrvTest::ScopedEnv> m_env;
};
} // namespace IPCTests
