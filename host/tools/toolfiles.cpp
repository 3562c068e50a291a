/*
 * Helpers that keep a converted folder in step with its sources. RunFolderMode parses the
 * arguments and hands the paths to the caller's convert function, which can ask IsStale per
 * target, write through WriteFileAtomically, then pass the targets it made to RemoveOthers and the
 * combined result to TouchStamp. No state is kept between calls; failures go through Fail.
 */
#include "toolfiles.h"

#include <cstdio>
#include <ctime>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace OrvTools
{
bool Fail(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return false;
}

bool WriteFileAtomically(const char* tool, const fs::path& output, const std::string& bytes)
{
    boost::system::error_code error;
    // An error here is not checked, since the fopen below then fails and reports it.
    if (output.has_parent_path())
        fs::create_directories(output.parent_path(), error);
    const fs::path temporary = output.string() + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return Fail(tool, "cannot write " + temporary.string());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as fwrite's.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        fs::remove(temporary, error);
        return Fail(tool, "cannot write " + temporary.string());
    }
    fs::rename(temporary, output, error);
    if (error)
        return Fail(tool, "cannot rename " + temporary.string() + " to " + output.string() + ": " + error.message());
    return true;
}

bool IsStale(const fs::path& output, const std::vector<fs::path>& inputs)
{
    boost::system::error_code error;
    const std::time_t made = fs::last_write_time(output, error);
    if (error)
        return true;
    // Equal times count as stale: a picture saved in the same second as its texture may be newer.
    // An unreadable input is stale too, so the converter runs and reports it.
    for (const fs::path& input : inputs)
        if (fs::last_write_time(input, error) >= made || error)
            return true;
    return false;
}

bool RemoveOthers(const fs::path& folder, const std::string& extension, const std::set<fs::path>& kept)
{
    boost::system::error_code error;
    if (!fs::is_directory(folder, error))
    {
        fs::create_directories(folder, error);
        return false;
    }
    // Collected first, so that nothing is deleted under the running iterator. Paths in kept must
    // begin with folder spelt the same way, as they are compared as text, not resolved.
    std::vector<fs::path> others;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error))
        if (fs::is_regular_file(it->status()) && it->path().extension() == extension && !kept.count(it->path()))
            others.push_back(it->path());
    for (const fs::path& other : others)
        fs::remove(other, error);
    return !others.empty();
}

bool TouchStamp(const char* tool, const fs::path& stamp, bool changed)
{
    boost::system::error_code error;
    if (stamp.empty() || (!changed && fs::exists(stamp, error)))
        return true;
    // Opening with "w" truncates the file, which renews its time.
    FILE* file = std::fopen(stamp.c_str(), "w");
    if (!file || std::fclose(file) != 0)
        return Fail(tool, "cannot write " + stamp.string());
    return true;
}
int RunFolderMode(const std::vector<std::string>& args,
                  const std::function<bool(const fs::path&, const fs::path&, const fs::path&)>& convert,
                  int (*usage)())
{
    if (args.empty() || args[0] != "--folder")
        return -1;
    if (args.size() == 3)
        return convert(args[1], args[2], fs::path()) ? 0 : 1;
    if (args.size() == 5 && args[3] == "--stamp")
        return convert(args[1], args[2], args[4]) ? 0 : 1;
    return usage();
}
} // namespace OrvTools
