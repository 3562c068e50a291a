// Bytes as the text of the usage log "metrics.json" (scrambled into the file
// with the log's key, so that the input is what the reader parses): a
// reporter loads it and saves its session; the saved log must read back as
// at most 100 sessions ending with that session, and load again cleanly.
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "engine/usage/usagereporter.h"
#include "fuzzsupport.h"
#include "misc/jsontext.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "taskmanager/taskmanager.h"

namespace
{
std::string g_usageLogFolder;

std::string ReadBack()
{
    FILE* file = std::fopen((g_usageLogFolder + "/metrics.json").c_str(), "rb");
    OrvFuzz::Require(file != nullptr);
    std::string bytes;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, got);
    std::fclose(file);
    if (!bytes.empty())
        QX::KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), ORV_USAGE_LOG_KEY);
    return bytes;
}

void RequireSaved(int build)
{
    Json::Value log;
    OrvFuzz::Require(ParseJson(ReadBack(), log));
    OrvFuzz::Require(log.isObject() && log["sessions"].isArray());
    const Json::Value& sessions = log["sessions"];
    OrvFuzz::Require(sessions.size() >= 1 && sessions.size() <= UsageReporter::kMaxSessions);
    OrvFuzz::Require(sessions[sessions.size() - 1]["build"] == build);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    g_usageLogFolder = OrvFuzz::FreshFolder("programdata");
    if (setenv("ORVANE_PROGRAM_DATA", g_usageLogFolder.c_str(), 1) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty())
        QX::KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), ORV_USAGE_LOG_KEY);
    OrvFuzz::WriteFile("programdata/metrics.json", bytes);
    {
        UsageReporter reporter("1", "");
        reporter.LogEvent("fuzz");
        reporter.Update(31.0f);
        TaskManager::GetInstance()->Wait();
    }
    RequireSaved(1);
    {
        UsageReporter again("2", "");
        TaskManager::GetInstance()->Wait();
    }
    RequireSaved(2);
    return 0;
}
