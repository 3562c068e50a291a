// orvpack: packs resource folders into the resource archive (data.qx).
// Usage: orvpack <archive> <folder>...
// Every file below the folders goes in under its path relative to its folder,
// compressed as one LZ4 block and scrambled with the archive key, each folder
// entry before what it holds (LZ4, not deflate: every engine start opens
// hundreds of these, and LZ4 decodes several times faster). A name found in
// two folders is an error. The archive is written next to the old one and
// renamed over it only once it reads back intact.
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <boost/filesystem.hpp>

#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;

namespace
{
constexpr int kMethodLz4 = 30;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "orvpack: %s\n", message.c_str());
    return 1;
}

bool Hidden(const fs::path& relative)
{
    for (const fs::path& part : relative)
        if (!part.empty() && part.string()[0] == '.')
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: orvpack <archive> <folder>...");
    const fs::path output = argv[1];

    // Relative name -> file on disk, in name order.
    std::map<std::string, fs::path> files;
    std::set<std::string> folders;
    for (int i = 2; i < argc; ++i)
    {
        const fs::path folder = argv[i];
        boost::system::error_code error;
        if (!fs::is_directory(folder, error))
            return Fail("not a folder: " + folder.string());
        for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error))
        {
            if (error)
                return Fail("cannot list " + folder.string() + ": " + error.message());
            const fs::path relative = fs::relative(it->path(), folder);
            if (Hidden(relative))
                continue;
            const std::string name = relative.generic_string();
            if (fs::is_directory(it->status()))
                folders.insert(name + "/");
            else if (fs::is_regular_file(it->status()) && !files.emplace(name, it->path()).second)
                return Fail("two resource files are named " + name);
        }
        if (error)
            return Fail("cannot list " + folder.string() + ": " + error.message());
    }

    QX::AtomicFileWriter target(output);
    if (!target.Valid())
        return Fail("cannot write " + output.string() + ": " + target.GetError());
    std::map<std::string, std::string> expected;
    {
        QX::ZipWriter writer(target.GetHandle(), ORV_RESOURCE_ARCHIVE_KEY);
        std::set<std::string> added;
        // Folders first in name order put every folder before its contents.
        for (const std::string& folder : folders)
            if (!writer.AddDirectory(folder.c_str(), true))
                return Fail("cannot add " + folder);
        for (const auto& file : files)
        {
            QX::FileHandle source(new QX::DiskFile(file.second, QX::IFile::FILE_READ), file.second);
            std::string bytes;
            if (!source.Valid() || !source.ReadAll(bytes))
                return Fail("cannot read " + file.second.string());
            if (!writer.AddFile(file.first.c_str(), source, kMethodLz4, true))
                return Fail("cannot add " + file.first);
            expected[file.first] = bytes;
        }
        if (!writer.Close())
            return Fail("cannot write " + output.string());
    }

    // Read it back before it replaces anything.
    QX::FileHandle archive = target.GetHandle();
    archive.Seek(0);
    QX::ZipReader reader(archive, ORV_RESOURCE_ARCHIVE_KEY);
    if (!reader.IsValid())
        return Fail("the new archive does not read back");
    for (const auto& entry : expected)
    {
        QX::FileHandle packed = reader.OpenFile(entry.first.c_str());
        std::string bytes;
        if (!packed.Valid() || !packed.ReadAll(bytes) || bytes != entry.second)
            return Fail("the new archive does not give back " + entry.first);
    }
    if (!target.Commit())
        return Fail("cannot write " + output.string() + ": " + target.GetError());
    std::printf("orvpack: %zu files in %s\n", expected.size(), output.c_str());
    return 0;
}
