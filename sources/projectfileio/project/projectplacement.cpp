// A new project that replaces another of its name: made whole in a folder
// of its own beside the old one, then put in its place file by file, so
// that the other files of the project's folder (a user's notes, the images
// it was made from) stay, and a conversion that fails leaves the old project
// as it was.
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectstore.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether a name in a project's folder is one the project name writes there:
// its block file, metadata archive and backup, meshes, mask files and the
// logs of its conversion and of the commands run on it.
bool IsOwnName(const std::string& leaf, const std::string& name)
{
    for (const char* extension : {".orv", ".ovm", ".bak", ".meshz", ".ovk", ".mib", ".log"})
        if (leaf == name + extension)
            return true;
    if (leaf == name + "_meshes" || leaf == "log.txt" || leaf == "log_ovk.txt")
        return true;
    // The mask files of its experiments.
    return leaf.compare(0, name.size() + 1, name + "_") == 0 && (EndsWith(leaf, ".ovk") || EndsWith(leaf, ".mib"));
}

// The names of a folder's entries, the block file of name last.
std::vector<std::string> EntriesBlockFileLast(const fs::path& folder, const std::string& name,
                                              boost::system::error_code& error)
{
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::stable_partition(names.begin(), names.end(), [&](const std::string& leaf) { return leaf != name + ".orv"; });
    return names;
}

// A store of the block file's path that an earlier project left (a run that
// ended without closing it): it would be opened in place of the new
// project's archive.
void RemoveLeftOverStore(const fs::path& blockFile, const std::string& name)
{
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(blockFile, QX::Location::WorkingDir);
    const fs::path store = ProjectImplStandard::MetadataFolderFor(absolute.empty() ? blockFile : absolute, name);
    boost::system::error_code error;
    if (!fs::exists(fs::symlink_status(store, error)))
        return;
    const DBAccessor::StoreUse use = DBAccessor::ProbeStoreUse(Utf8ToWString(store.string()));
    if (use == DBAccessor::STORE_OPEN_HERE || use == DBAccessor::STORE_OPEN_ELSEWHERE)
    {
        Print(PRINT_WARNING, "The metadata store %s is in use; the new project's metadata is used once it is closed.",
              store.c_str());
        return;
    }
    RemoveStoreFolder(store, error);
}
} // namespace

bool LiesInFolder(const std::string& file, const fs::path& folder)
{
    boost::system::error_code error;
    const fs::path inside = fs::weakly_canonical(fs::absolute(file), error);
    const fs::path root = fs::weakly_canonical(fs::absolute(folder), error);
    if (error || root.empty())
        return false;
    auto a = inside.begin();
    for (auto b = root.begin(); b != root.end(); ++b, ++a)
        if (a == inside.end() || *a != *b)
            return false;
    return a != inside.end();
}

fs::path MakeProjectStaging(const fs::path& folder, const std::string& name)
{
    std::string pattern = (folder / ("." + name + ".new-XXXXXX")).string();
    if (::mkdtemp(&pattern[0]) == nullptr)
        return fs::path();
    return fs::path(pattern);
}

bool PutProjectInPlace(const fs::path& staged, const fs::path& folder, const std::string& name, std::string& why)
{
    const fs::path target = folder / name;
    boost::system::error_code error;
    if (!fs::exists(fs::symlink_status(target, error)))
    {
        fs::rename(staged, target, error);
        if (error)
        {
            why = "it could not be moved to " + target.string() + ": " + error.message();
            return false;
        }
        RemoveLeftOverStore(target / (name + ".orv"), name);
        SyncPath(folder, true);
        return true;
    }
    if (InspectProjectDestination(folder, name) != ProjectDestination::Project)
    {
        why = target.string() + " is no longer a project folder";
        return false;
    }

    const std::vector<std::string> fresh = EntriesBlockFileLast(staged, name, error);
    const std::vector<std::string> present = EntriesBlockFileLast(target, name, error);
    if (error)
    {
        why = "its folder could not be listed: " + error.message();
        return false;
    }
    std::string pattern = (folder / ("." + name + ".replaced-XXXXXX")).string();
    if (::mkdtemp(&pattern[0]) == nullptr)
    {
        why = "no folder could be made beside " + target.string();
        return false;
    }
    const fs::path aside(pattern);
    // Each move, for going back on a failure.
    std::vector<std::pair<fs::path, fs::path>> moves;
    auto move = [&](const fs::path& from, const fs::path& to) {
        fs::rename(from, to, error);
        if (error)
            return false;
        moves.emplace_back(from, to);
        return true;
    };
    auto undo = [&](const std::string& reason) {
        why = reason + ": " + error.message();
        boost::system::error_code ignored;
        for (auto it = moves.rbegin(); it != moves.rend(); ++it)
            fs::rename(it->second, it->first, ignored);
        fs::remove_all(aside, ignored);
        return false;
    };
    // The old block file goes first and the new one comes last: the folder
    // never shows a project made of both.
    std::vector<std::string> old(present.rbegin(), present.rend());
    for (const std::string& leaf : old)
    {
        const bool replaced = std::find(fresh.begin(), fresh.end(), leaf) != fresh.end();
        if ((IsOwnName(leaf, name) || replaced) && !move(target / leaf, aside / leaf))
            return undo("the old project's " + leaf + " could not be moved aside");
    }
    for (const std::string& leaf : fresh)
        if (!move(staged / leaf, target / leaf))
            return undo("the new project's " + leaf + " could not be moved in");
    SyncPath(target, true);
    fs::remove_all(aside, error);
    if (error)
        Print(PRINT_WARNING, "The old project's files in %s could not be removed: %s", aside.c_str(),
              error.message().c_str());
    fs::remove(staged, error);
    RemoveLeftOverStore(target / (name + ".orv"), name);
    return true;
}
} // namespace ProjectIO
