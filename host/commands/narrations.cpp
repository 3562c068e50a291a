// `orvane narrations`: the machine's narration library listed without a
// window or a host.
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "narration/narrationfile/narrationfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
bool IsNarrationFile(const boost::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ovn";
}

// "H:MM:SS" or "M:SS".
std::string NarrationLength(int32_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

int ListNarrations()
{
    NarrationLibrary library;
    if (library.ReloadLibrary() != 0)
        return Fail("the narration library's index cannot be read"), 1;
    for (const boost::filesystem::path& path : library.GetFiles())
    {
        if (!IsNarrationFile(path))
            continue;
        NarrationFile narration;
        std::string length = "?";
        std::string version = "?";
        try
        {
            const QX::FileHandle file =
                QX::FileSystem::OpenFile(path.generic_string(), QX::IFile::FILE_READ, QX::Location::ProgramData);
            if (!file.Valid())
                throw std::runtime_error("cannot be opened");
            QXSerialisation::ReadNarrationFileSummary(file, narration);
            length = NarrationLength(narration.narration.narrationDurationSeconds);
            version = std::to_string(narration.header.formatVersion);
        }
        catch (const std::exception&)
        {
            // Listed all the same: the user sees which file is damaged.
            length = "damaged";
        }
        Say("%s\t%s\t%s\n", path.generic_string().c_str(), length.c_str(), version.c_str());
    }
    return kStatusDone;
}

int Narrations(const std::vector<std::string>& words)
{
    const std::string verb = words.empty() ? std::string() : words[0];
    if (verb != "list")
        return UsageError("narrations", "unknown verb %s", verb.c_str());
    if (words.size() != 1)
        return UsageError("narrations", "list takes nothing more");
    return ListNarrations();
}
} // namespace

Command AddNarrations(CLI::App& app)
{
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("narrations", "list this machine's narrations");
    command->add_option("WORDS", *words, "list")->required();
    command->footer(
        "narrations list\n"
        "    one line a narration: its path in the library, its length, its format\n"
        "    version (tab-separated).");
    return {command, [words] { return Narrations(*words); }};
}
} // namespace OrvaneHost
