// Spoken commands: matching one utterance against the command table (our
// manager, Boost.Regex) next to python's re over the same pattern texts and
// utterances, both measured in this run; and the command grammar's hit rate
// on espeak-ng phrases through PocketSphinx (how many come back as the
// command said).
// Usage: bench_voicecommands [rounds, default 2000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/sphinxdecoder.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace
{
using namespace VoiceCmd;

// One spoken command and the id it should come back as. The text is put between single quotes in a
// shell command below, so it must not contain one.
struct Phrase
{
    const char* text;
    int id;
};
// Only the id is compared, not the arguments heard with it: the first and the last row both expect
// CMD_FEATURE, whatever feature was recognised.
const Phrase kPhrases[] = {
    {"turn off the bounding box", CMD_FEATURE},
    {"show the mesh cuts", CMD_MESH_CUTS},
    {"hide the surfaces", CMD_SURFACES},
    {"reset the room", CMD_RESET_ROOM},
    {"set the brightness to one point five", CMD_SET_RENDER_VALUE},
    {"increase the upper threshold by ten percent", CMD_ADJUST_THRESHOLD_WINDOW},
    {"turn off channel two", CMD_CHANNEL},
    {"toggle counting points", CMD_COUNTING_POINTS},
    {"turn on the three d scale bar", CMD_SCALE_BAR},
    {"what can i say", CMD_SHOW_COMMANDS},
    {"close the project", CMD_CLOSE_PROJECT},
    {"turn on maximum projection", CMD_RENDER_MODE},
    {"show masks", CMD_MASKS},
    {"auto threshold", CMD_AUTO_ADJUST},
    {"turn on color blind", CMD_COLOR_BLIND},
    {"toggle podium", CMD_PODIUM},
    {"enable voxel interpolation", CMD_VOXEL_INTERPOLATION},
    {"turn on trace cuts", CMD_TRACE_OPTION},
    {"show traces", CMD_TRACES},
    {"hide labels", CMD_FEATURE},
};

// Keeps the id of the latest command event and nothing else; the caller resets it between
// utterances where it matters.
struct Counter : QX::EventReceiver<VoiceCommandEvent>
{
    void OnEvent(const VoiceCommandEvent& event) override { last = event.commandId; }
    int last = CMD_NOT_UNDERSTOOD;
};

// The baseline tries the commands in ascending id and stops at the first match, then searches the
// text once for each keyword that command wants; a keyword not found becomes an empty string. The
// patterns are compiled before the clock starts, so only matching is timed. It prints one number,
// the microseconds per utterance.
const char* const kPython = R"(
import json, re, sys, time
table = json.load(open(sys.argv[1]))
rounds = int(sys.argv[2])
commands = [(i, re.compile(p), k) for i, p, k in sorted(table['commands'])]
keywords = {int(k): re.compile(v) for k, v in table['keywords'].items()}
texts = table['utterances']
start = time.perf_counter()
for _ in range(rounds):
    for text in texts:
        for ident, pattern, wanted in commands:
            if pattern.search(text):
                args = {}
                for k in wanted:
                    m = keywords[k].search(text)
                    args[k] = m.group(1) if m and m.group(1) is not None else ''
                break
print((time.perf_counter() - start) / (rounds * len(texts)) * 1e6)
)";
} // namespace

int main(int argc, char** argv)
{
    // Text that is no number gives 0 from atoi and so runs the minimum of 10 rounds.
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const std::filesystem::path top =
        std::filesystem::temp_directory_path() / ("bench_voicecommands_" + std::to_string(::getpid()));
    std::filesystem::create_directories(top);
    // Set ahead of LoadConfig, so that a configuration looked up through these variables is sought
    // in the new, empty folder.
    setenv("XDG_DATA_HOME", top.c_str(), 1);
    setenv("XDG_CONFIG_HOME", top.c_str(), 1);
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();

    // The utterances as the transcriber gives them (numbers as digits).
    std::vector<std::string> texts;
    // Converted once, outside the timing; both matchers then get identical strings.
    for (const Phrase& phrase : kPhrases)
        texts.push_back(Speech::WordsToDigits(phrase.text));

    double ours = 0.0;
    {
        QX::EventManager events;
        Counter counter;
        events.Register<VoiceCommandEvent>(&counter, QX::k_allEventsMask);
        VoiceCommandManager manager(nullptr);
        for (const CommandPattern& row : CommandPatterns())
            manager.RegisterCommand(row.id, row.pattern, row.keywords);
        // Seconds for all rounds become microseconds per utterance: 2000 rounds of the 20 phrases
        // are 40,000 calls, so 0.2 s would print as 5 us.
        ours = OrvBench::BestSeconds([&] {
                   for (int r = 0; r < rounds; ++r)
                       for (const std::string& text : texts)
                           manager.ProcessTranscription(&events, text);
               }) /
               (static_cast<double>(rounds) * texts.size()) * 1e6;
    }

    Json::Value table(Json::objectValue);
    for (const CommandPattern& row : CommandPatterns())
    {
        Json::Value entry(Json::arrayValue);
        entry.append(row.id);
        entry.append(row.pattern);
        // append returns a reference to the element stored in entry, so the ids are added in
        // place. That has to happen before entry is appended to the table, which takes a copy.
        Json::Value& keywords = entry.append(Json::Value(Json::arrayValue));
        for (int keyword : row.keywords)
            keywords.append(keyword);
        table["commands"].append(entry);
    }
    // JSON object keys are strings, so the id is written as text and the script turns it back with
    // int().
    for (const KeywordPattern& row : KeywordPatterns())
        table["keywords"][std::to_string(row.id)] = row.pattern;
    for (const std::string& text : texts)
        table["utterances"].append(text);
    const std::string tablePath = (top / "table.json").string();
    const std::string scriptPath = (top / "baseline.py").string();
    {
        // Both files are closed before the script starts, which flushes them; python would
        // otherwise read them incomplete.
        FILE* file = std::fopen(tablePath.c_str(), "w");
        const std::string json = Json::writeString(Json::StreamWriterBuilder(), table);
        std::fwrite(json.data(), 1, json.size(), file);
        std::fclose(file);
        file = std::fopen(scriptPath.c_str(), "w");
        std::fputs(kPython, file);
        std::fclose(file);
    }
    // Python gets about a quarter of the rounds, 501 for 2000. Its result is already per
    // utterance, so it still compares with ours.
    const std::string command = "python3 " + scriptPath + " " + tablePath + " " + std::to_string(rounds / 4 + 1) +
                                " > " + (top / "baseline.txt").string();
    // Remains -1 when the script fails or prints no number, and is then printed as such instead of
    // stopping the run.
    double python = -1.0;
    if (std::system(command.c_str()) == 0)
        if (FILE* file = std::fopen((top / "baseline.txt").c_str(), "r"))
        {
            if (std::fscanf(file, "%lf", &python) != 1)
                python = -1.0;
            std::fclose(file);
        }
    std::printf("matching one utterance: %.2f us (ours, Boost.Regex)  %.2f us (baseline: python re)\n", ours, python);

    // The grammar's hit rate on espeak-ng's phrases.
    WhisperPython back;
    int hits = 0;
    int heard = 0;
    // The model is loaded only if the module could be imported. If either step fails, the rate
    // prints as 0 of 0 and the exit status is 1.
    if (back.ImportModule() && back.LoadModel("en-us", ConfigManager::GetStringVariable("speechModelFolder")))
    {
        QX::EventManager events;
        Counter counter;
        events.Register<VoiceCommandEvent>(&counter, QX::k_allEventsMask);
        VoiceCommandManager manager(nullptr);
        for (const CommandPattern& row : CommandPatterns())
            manager.RegisterCommand(row.id, row.pattern, row.keywords);
        for (const Phrase& phrase : kPhrases)
        {
            // Named by the phrases spoken so far, so a phrase that espeak-ng fails on leaves its
            // folder to the next one.
            const std::filesystem::path folder = top / ("p" + std::to_string(heard));
            std::filesystem::create_directories(folder);
            const std::string wav = (folder / "voiceCommand.wav").string();
            if (std::system(("espeak-ng -w '" + wav + "' '" + phrase.text + "'").c_str()) != 0)
                continue;
            std::string text;
            // Counted before transcribing: a phrase that was spoken but could not be transcribed
            // lowers the hit rate, while one never spoken is left out of it.
            ++heard;
            if (!back.Transcribe(wav, text))
                continue;
            // Without this reset, an utterance that sends no event would be judged by the id left
            // from the phrase before.
            counter.last = CMD_NOT_UNDERSTOOD;
            manager.ProcessTranscription(&events, text);
            hits += counter.last == phrase.id;
        }
    }
    std::printf("grammar hit rate on espeak-ng phrases: %d of %d\n", hits, heard);
    // With an error code, a folder that cannot be removed does not throw and leaves the exit
    // status alone.
    std::error_code error;
    std::filesystem::remove_all(top, error);
    return heard > 0 ? 0 : 1;
}
