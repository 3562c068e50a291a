// QX::ZipReader over an archive in memory: opened (with a scrambling key),
// listed, every file entry opened by path and by number, and the whole
// archive extracted into a scratch folder, where nothing may land outside it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace
{
// Entries claiming more than this are only looked up: the reader sizes its
// buffer from the claim, as it must.
constexpr uint64_t kEntryLimit = 16ull << 20;

void Walk(QX::ZipReader& zip, const QX::ZipReader::Directory& directory, const std::string& prefix,
          uint64_t& claimed, int depth)
{
    if (depth > 64)
        return;
    for (const auto& file : directory.m_files)
    {
        const std::string path = prefix + file.first;
        uint64_t size = 0;
        // Names with a root ("/a", "//host/a") are listed but cannot be
        // looked up by path; extraction refuses them.
        if (boost::filesystem::path(path).has_root_path())
            continue;
        if (!zip.FileExists(path) || !zip.GetFileSize(path, size))
            std::abort();
        claimed += size;
        if (size > kEntryLimit)
            continue;
        QX::FileHandle byPath = zip.OpenFile(path.c_str());
        QX::FileHandle byId = zip.OpenFile(file.second);
        if (byPath.Valid() != byId.Valid())
            std::abort();
        if (byPath.Valid() && (byPath.GetSize() != size || byId.GetSize() != size))
            std::abort();
    }
    for (const auto& sub : directory.m_subdirectories)
    {
        if (!boost::filesystem::path(prefix + sub.first).has_root_path() && !zip.DirExists(prefix + sub.first))
            std::abort();
        Walk(zip, sub.second, prefix + sub.first + "/", claimed, depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* key : {"", "FuzzScramblingKeyOfTwo"})
    {
        QX::FileHandle archive(new QX::MemoryFile(reinterpret_cast<const char*>(data), size), "input.zip");
        QX::ZipReader zip(archive, key);
        if (!zip.IsValid())
            continue;
        QX::ZipReader::Directory* root = zip.GetDirectory("");
        if (root == nullptr)
            std::abort();
        uint64_t claimed = 0;
        Walk(zip, *root, "", claimed, 0);
        for (int id = -1; id <= zip.GetEntryCount(); ++id)
            if (id < 0 || id == zip.GetEntryCount())
                (void)zip.OpenFile(id);
        if (claimed > 4 * kEntryLimit)
            continue;
        // Extraction goes into "out" inside "box": anything that escapes lands
        // in "box" beside "out".
        const std::string box = OrvFuzz::FreshFolder("box");
        const std::string out = box + "/out";
        zip.UnzipTo(out);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(box, ec))
            if (entry.path().filename() != "out")
                std::abort();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out, ec))
            if (entry.is_symlink(ec))
                std::abort();
    }
    return 0;
}
