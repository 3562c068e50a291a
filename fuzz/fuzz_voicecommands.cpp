// Bytes as one transcribed utterance, matched against the command table and
// dispatched with no project: a published command's pattern occurs in the
// text and it carries its keywords and the text; nothing escapes the
// matching; the run's log is written and read again.
#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include "fuzzsupport.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace
{
using namespace VoiceCmd;

std::string g_commandsFolder;

struct Checker : QX::EventReceiver<VoiceCommandEvent>
{
    void OnEvent(const VoiceCommandEvent& event) override
    {
        ++published;
        const CommandPattern* row = FindCommandPattern(event.commandId);
        OrvFuzz::Require(row != nullptr);
        OrvFuzz::Require(event.arguments.at(KW_TEXT) == *text);
        OrvFuzz::Require(event.arguments.size() <= row->keywords.size() + 1);
        for (int keyword : row->keywords)
            OrvFuzz::Require(event.arguments.count(keyword) == 1);
    }
    const std::string* text = nullptr;
    int published = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    g_commandsFolder = OrvFuzz::FreshFolder("voicedata");
    if (setenv("XDG_DATA_HOME", g_commandsFolder.c_str(), 1) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QX::EventManager events;
    Checker checker;
    checker.text = &text;
    events.Register<VoiceCommandEvent>(&checker, QX::k_allEventsMask);
    {
        VoiceCommandManager manager(nullptr);
        for (const CommandPattern& row : CommandPatterns())
            manager.RegisterCommand(row.id, row.pattern, row.keywords);
        manager.ProcessTranscription(&events, text);
        OrvFuzz::Require(checker.published <= 1);
    }
    // The log of that run loads in the next one, which then writes it again.
    {
        VoiceCommandManager again(nullptr);
    }
    const boost::filesystem::path log =
        boost::filesystem::path(g_commandsFolder) / "Orvane" / VoiceCommandManager::kLogFileName;
    OrvFuzz::Require(boost::filesystem::exists(log));
    boost::system::error_code error;
    boost::filesystem::remove(log, error);
    return 0;
}
