// `orvane presentations`: the machine's presentation library listed,
// presentations carried in and out without a host, and old presentations and
// narrations brought to the current format.
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "presentations/presentationmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
// The header, which an encrypted file keeps readable; false when damaged.
bool ReadHeader(PresentationLibrary& library, const std::string& name, PresentationFile::PresentationFileHeader& header)
{
    QX::FileHandle file = library.GetPresentationFileHandle(name);
    if (!file.Valid())
        return false;
    try
    {
        QXSerialisation::ReadPresentationFileHeader(file, header);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

int List(PresentationLibrary& library)
{
    Say("# presentations: %s\n# name\tfolder\ttitle\tencrypted\n",
        QX::FileSystem::GetAbsolutePath("presentationLibrary.json", QX::Location::ProgramData).c_str());
    for (const PresentationLibrary::PresentationEntry& entry : library.GetEntries())
    {
        PresentationFile::PresentationFileHeader header;
        const bool read = ReadHeader(library, entry.fileName, header);
        Say("%s\t%s\t%s\t%s\n", entry.fileName.c_str(), entry.parentPath.c_str(),
            read ? header.title.c_str() : "(unreadable)", !read ? "-" : header.IsEncrypted() ? "yes" : "no");
    }
    return kStatusDone;
}

int Import(PresentationLibrary& library, const std::string& file)
{
    std::error_code ec;
    if (!stdfs::is_regular_file(file, ec))
        return Fail("%s is not a file", file.c_str());
    const std::string message = library.ImportPresentation(file);
    if (message == "Presentation was successfully added." || message == "Presentation successfully added.")
    {
        Say("%s\n", message.c_str());
        return kStatusDone;
    }
    return Fail("%s", message.c_str());
}

int Export(PresentationLibrary& library, const std::string& name, const std::string& target)
{
    // The name as listed, or without its extension.
    const std::string listed = library.HasFile(name) ? name : name + ".ovp";
    if (!library.HasFile(listed))
        return Fail("the library holds no presentation %s (`orvane presentations list` lists them)", name.c_str());
    ForgetEngineError();
    if (!library.ExportPresentation(library.GetPathFromFilename(listed), target))
        return Fail("%s was not exported%s", listed.c_str(), EngineReason().c_str());
    Say("Wrote %s\n", target.c_str());
    return kStatusDone;
}

// Every old presentation, then every old narration, re-recorded by the
// engine, which draws (the seek thumbnails are frames): it needs a display.
int Convert()
{
    // The engine's chatter, up to its last line as it shuts down, is not
    // the command's.
    g_showInfo = false;
    ExecutionDriver driver;
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)");
    PresentationManager* presentations = driver.GetApp()->GetCore()->GetPresentationManager();
    presentations->ConvertAllPresentationsToNewFormat();
    int32_t shown = 0;
    while (presentations->GetConversionPercentage() < 100.0f)
    {
        driver.Update();
        const std::pair<int32_t, int32_t> items = presentations->GetConversionItemizedProgress();
        if (items.first != shown)
        {
            shown = items.first;
            // The share done before this item, as the manager reports it
            // once the item starts.
            Say("%d/%d %s (%.0f %%)\n", items.first, items.second, presentations->GetConversionName().c_str(),
                items.second > 0 ? (items.first - 1) * 100.0 / items.second : 0.0);
        }
    }
    Say("Converted: %d items looked at\n", presentations->GetConversionItemizedProgress().second);
    return kStatusDone;
}

// The presentation's narrated sound transcribed into its subtitles by the
// engine's speech recogniser; the engine starts as for a lesson (it needs a
// display) and the transcription runs on its task pool.
int Subtitles(const std::string& name)
{
    g_showInfo = false;
    ExecutionDriver driver;
    driver.SetShowSplash(false);
    if (driver.Initialize(false, true) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)");
    Core* core = driver.GetApp()->GetCore();
    PresentationLibrary* library = core->GetPresentationLibrary();
    const std::string listed = library->HasFile(name) ? name : name + ".ovp";
    if (!library->HasFile(listed))
        return Fail("the library holds no presentation %s (`orvane presentations list` lists them)", name.c_str());
    const std::string done = "We are done generating subtitles";
    const std::string failed = "We failed to generate subtitles";
    ForgetEngineError();
    core->GetPresentationManager()->GenerateSubtitles(listed);
    // The HUD says when the transcription has ended, and how; a presentation
    // the work cannot start with says so in the log at once.
    std::string said;
    for (;;)
    {
        driver.Update();
        said = HudText(core);
        if (said.rfind(done, 0) == 0 || said.rfind(failed, 0) == 0)
            break;
        if (said.empty() && !EngineReason().empty())
            return Fail("no subtitles were made for %s%s", listed.c_str(), EngineReason().c_str());
    }
    if (said.rfind(done, 0) != 0)
        return Fail("no subtitles were made for %s%s", listed.c_str(), EngineReason().c_str());
    // Named from the file's name, as the engine names it.
    const std::string stem = boost::filesystem::path(listed).stem().string();
    Say("Wrote %s\n",
        QX::FileSystem::GetAbsolutePath("whisperTranscriptions/" + stem + "Transcription.json",
                                        QX::Location::ProgramData)
            .c_str());
    return kStatusDone;
}

const std::vector<std::string> kPresentationsVerbs = {"list", "import", "export", "convert", "subtitles"};

int Presentations(const std::vector<std::string>& words)
{
    const std::string verb = words.empty() ? std::string() : words[0];
    if (!IsVerb(kPresentationsVerbs, verb))
        return UsageError("presentations", "unknown verb %s", verb.c_str());
    if (verb == "subtitles")
        return words.size() == 2 ? Subtitles(words[1]) : UsageError("presentations", "subtitles takes a name");
    if (verb == "convert")
        return words.size() == 1 ? Convert() : UsageError("presentations", "convert takes nothing more");
    if (verb == "list" && words.size() != 1)
        return UsageError("presentations", "list takes nothing more");
    if (verb == "import" && words.size() != 2)
        return UsageError("presentations", "import takes one file");
    if (verb == "export" && words.size() != 3)
        return UsageError("presentations", "export takes a name and a file");
    // Projects that packages carry join the volume library.
    VolumeLibrary volumes;
    volumes.ReloadLibrary();
    PresentationLibrary library(&volumes);
    library.ReloadLibrary();
    if (verb == "list")
        return List(library);
    if (verb == "import")
        return Import(library, words[1]);
    return Export(library, words[1], words[2]);
}
} // namespace

Command AddPresentations(CLI::App& app)
{
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* command =
        app.add_subcommand("presentations",
                           "list this machine's presentations, import, export or convert them, make subtitles");
    command->add_option("WORDS", *words, "list, import FILE, export NAME FILE, convert or subtitles NAME")
        ->required();
    command->footer(
        "presentations list\n"
        "    one line a presentation: file name, folder, title, whether it is encrypted.\n"
        "presentations import FILE\n"
        "    adds a presentation (.ovp), or a package (.ovz, .zip) whose presentations\n"
        "    join the library and whose projects (.orv) the volume library.\n"
        "presentations export NAME FILE\n"
        "    copies the presentation NAME (with or without .ovp) to FILE.\n"
        "presentations convert\n"
        "    brings every old presentation, then every old narration, of this machine's\n"
        "    libraries to the current format, one line per item. Needs a display.\n"
        "presentations subtitles NAME\n"
        "    transcribes the narrated sound of the presentation NAME into its subtitles\n"
        "    and prints the file written. Needs a display.");
    return {command, [words] { return Presentations(*words); }, kPresentationsVerbs, 0};
}
} // namespace OrvaneHost
