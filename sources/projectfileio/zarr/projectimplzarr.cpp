/*
 * Opens an OME-Zarr store as an octree project: Open resolves where the store lies, opens a
 * ZarrReader on it and sets the companion paths, and the later steps all draw on that reader.
 * CreateIndex turns the store's scales into a block size and tree height, and ReadSourceBox then
 * fetches voxels from the reader. SetExperiment and ApplyIncludedChannels reconcile the reader's
 * values with those kept in the metadata store. Until Open succeeds there is no reader, so the
 * getters answer with fallbacks and the set-up steps do nothing.
 */
#include "projectfileio/zarr/projectimplzarr.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
// The 3-D texture side every driver here takes.
constexpr int kLargestTextureSide = 2048;

// For values of zero or more: 251 gives 254 / 4 * 4 = 252, while 252 stays 252.
int64_t RoundUpTo4(int64_t value)
{
    return (value + 3) / 4 * 4;
}

// False when the file cannot be opened or read, so callers treat a missing file and an unreadable
// one alike.
bool ReadText(const fs::path& file, std::string& text)
{
    QX::FileHandle handle = QX::FileSystem::OpenFile(file, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    return handle.Valid() && handle.ReadAll(text);
}

// A text shorter than the prefix compares unequal, so it needs no length check.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace

ProjectImplZarr::Sizing ProjectImplZarr::ComputeSizing(const glm::ivec3& size, int levels, int treeK)
{
    // 64-bit, because the voxel product below can pass the 32-bit range: 8 * 4096 * 4096 * 512 is
    // 2^36.
    int64_t x = size.x, y = size.y, z = size.z;
    for (int l = 1; l < levels; ++l)
    {
        // Rounding up keeps the last odd voxel covered: 1001 becomes 501, then 251.
        x = (x + 1) / 2;
        y = (y + 1) / 2;
        z = (z + 1) / 2;
    }
    // A tree of factor 4 never splits z, so its blocks take the full depth of level 0 and the loop
    // below leaves bz alone.
    int64_t bx = x, by = y, bz = treeK == 4 ? size.z : z;
    int h = std::max(levels, 1);
    // Each doubling drops one tree level. With treeK 8, 5 levels and 4096 x 4096 x 512 voxels, the
    // coarsest scale is 256 x 256 x 32; 8 such blocks hold 2^24 voxels, so it doubles once to 512
    // x 512 x 64 (2^27) and stops at h = 4, a pyramid height of 3. At h = 1 a block already spans
    // the whole image.
    while (h > 1 && treeK * bx * by * bz < (int64_t(1) << 26))
    {
        bx *= 2;
        by *= 2;
        if (treeK == 8)
            bz *= 2;
        --h;
    }
    Sizing sizing;
    sizing.treeK = treeK;
    sizing.blockSize = glm::ivec3(static_cast<int>(RoundUpTo4(bx)), static_cast<int>(RoundUpTo4(by)),
                                  static_cast<int>(RoundUpTo4(bz)));
    sizing.pyramidHeight = h - 1;
    return sizing;
}

bool ProjectImplZarr::ParseStorePath(const std::string& text, std::string& location)
{
    std::string trimmed = text;
    // Only the end is trimmed; leading blanks stay part of the path.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' ' ||
                                trimmed.back() == '\t'))
        trimmed.pop_back();
    // A line break left after trimming means more than one line, which cannot be one path.
    if (trimmed.empty() || trimmed.find_first_of("\n\r", 0) != std::string::npos ||
        trimmed.find('\0') != std::string::npos)
        return false;
    const size_t scheme = trimmed.find("://");
    if (scheme != std::string::npos && !StartsWith(trimmed, "http://") && !StartsWith(trimmed, "https://") &&
        !StartsWith(trimmed, "s3://"))
        return false;
    location = trimmed;
    return true;
}

bool ProjectImplZarr::FindStoreLocation(const fs::path& folder, std::string& location, std::string& why)
{
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(folder, QX::Location::WorkingDir);
    // The folder itself is the answer unless a readable pointer file replaces it below.
    location = absolute.string();
    const fs::path pointer = absolute / ".Orvane" / "storePath.txt";
    std::string text;
    if (!ReadText(pointer, text))
        return true;
    if (!ParseStorePath(text, location))
    {
        why = pointer.string() +
              " does not name a store: it must hold one local path or an http://, https:// or s3:// address.";
        return false;
    }
    // A relative path counts from the pointer folder, wherever the process runs.
    if (location.find("://") == std::string::npos && fs::path(location).is_relative())
        location = (absolute / location).string();
    return true;
}

ProjectImplZarr::ProjectImplZarr() = default;

// This call cannot be left to a base destructor: by then m_reader is destroyed and virtual calls
// no longer reach ReadSourceBox here.
ProjectImplZarr::~ProjectImplZarr()
{
    // The loader reads through the reader: it stops while the reader lives.
    ShutDownSource();
}

// SetPointer needs the shared_ptr that owns the object, which does not exist yet inside the
// constructor, so these steps follow construction.
std::shared_ptr<ProjectImplZarr> ProjectImplZarr::Create()
{
    auto impl = std::make_shared<ProjectImplZarr>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    return impl;
}

// Always returns false, so that a caller can report and leave in one statement. Dropping the
// reader puts the getters back on their fallbacks.
bool ProjectImplZarr::Fail(const std::string& why)
{
    m_openError = why;
    m_reader.reset();
    Print(PRINT_ERROR, "%s", why.c_str());
    return false;
}

bool ProjectImplZarr::Open(const fs::path& folder, const std::string& name)
{
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(folder, QX::Location::WorkingDir);
    m_companionFolder = absolute / ".Orvane";
    std::string location;
    std::string why;
    if (!FindStoreLocation(absolute, location, why))
        return Fail(why);
    // An opener's name may be a whole path (a store folder without ".zarr").
    m_name = fs::path(name).filename().string();

    auto reader = std::make_shared<ZarrReader>();
    if (!reader->OpenFile(location, absolute.string()))
        return Fail("The OME-Zarr store " + location + " cannot be opened: " + reader->GetOpenError());
    // Must come before ReadIncludedChannels, which uses m_reader without checking it.
    m_reader = reader;

    ReadIncludedChannels(m_companionFolder / "includedChannels.txt");

    boost::system::error_code error;
    // A failure here only warns, so a store in a read-only place can still open.
    fs::create_directories(m_companionFolder, error);
    if (error)
        Print(PRINT_WARNING, "The companion folder %s cannot be made: %s; annotations will not be kept.",
              m_companionFolder.c_str(), error.message().c_str());
    // GetPathToOrvFile builds on m_companionFolder and m_name, so both are set by now.
    if (!SetPaths(m_companionFolder, m_name, GetPathToOrvFile()))
        return Fail(m_name + " is not a name an OME-Zarr project can have.");
    return true;
}

void ProjectImplZarr::ReadIncludedChannels(const fs::path& file)
{
    std::string text;
    if (!ReadText(file, text))
        return;
    std::vector<int> channels;
    size_t begin = 0;
    // The last piece sets begin past the end, which ends the loop. "0, 2,x," yields 0 and 2, a
    // warning for x, and nothing for the empty piece after the last comma.
    while (begin <= text.size())
    {
        const size_t comma = text.find(',', begin);
        const std::string piece = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        begin = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (piece.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        try
        {
            channels.push_back(std::stoi(piece));
        }
        catch (const std::exception&)
        {
            Print(PRINT_WARNING, "%s: \"%s\" is no channel number; it is left out.", file.c_str(), piece.c_str());
        }
    }
    if (!channels.empty())
        m_reader->SetIncludedChannels(channels);
    // The list is taken once: the file goes even when it held no usable number, and a failed
    // removal is ignored.
    boost::system::error_code error;
    fs::remove(file, error);
}

void ProjectImplZarr::SetExperiment(const std::string&)
{
    if (!m_reader)
        return;
    // A zero vector stands for "not stored". Size and unit are written together, so a stored size
    // keeps its own unit.
    if (m_dbAccessor.Get("voxelSize", glm::vec3(0.0f)) == glm::vec3(0.0f))
    {
        m_dbAccessor.Put("voxelSize", m_reader->GetVoxelDimensions());
        m_dbAccessor.Put("voxelUnit", m_reader->GetVoxelUnit());
    }
}

// Empty until Open has set the companion folder.
fs::path ProjectImplZarr::GetPathToOrvFile()
{
    if (m_companionFolder.empty())
        return fs::path();
    return m_companionFolder / (m_name + ".zattrs");
}

glm::vec3 ProjectImplZarr::GetVoxelSize()
{
    const glm::vec3 stored = m_dbAccessor.Get("voxelSize", glm::vec3(0.0f));
    if (stored != glm::vec3(0.0f))
        return stored;
    return m_reader ? m_reader->GetVoxelDimensions() : glm::vec3(1.0f);
}

void ProjectImplZarr::CreateIndex()
{
    if (!m_reader)
        return;
    const Sizing sizing = ComputeSizing(m_reader->GetSize(), m_reader->GetResolutionLayersCount(), m_reader->GetTreeK());
    // Only a warning; the index is still built. A tree of factor 4 gets here with any stack deeper
    // than 2048 planes, as its blocks span the whole depth.
    if (glm::any(glm::greaterThan(sizing.blockSize, glm::ivec3(kLargestTextureSide))))
        Print(PRINT_WARNING,
              "%s: blocks of %d x %d x %d voxels exceed the 3-D texture size of %d that drivers take; they may "
              "not be shown.",
              m_companionFolder.parent_path().c_str(), sizing.blockSize.x, sizing.blockSize.y, sizing.blockSize.z,
              kLargestTextureSide);
    BuildIndex(sizing.treeK, sizing.blockSize, sizing.pyramidHeight);
}

void ProjectImplZarr::ApplyIncludedChannels()
{
    if (!m_reader)
        return;
    const std::vector<int> channels = DBGetIntVector(m_dbAccessor, "includedChannels", {});
    // A stored list wins over the reader's choice. On a first opening the reader's choice,
    // including one taken from includedChannels.txt, becomes the stored list.
    if (channels.empty())
        DBPutIntVector(m_dbAccessor, "includedChannels", m_reader->GetIncludedChannels());
    else
        m_reader->SetIncludedChannels(channels);
}

int ProjectImplZarr::GetFrameCount() const
{
    return m_reader ? m_reader->GetFrameCount() : 0;
}

Channels ProjectImplZarr::GetChannelCount()
{
    if (!m_reader)
        return SingleChannel;
    const size_t included = m_reader->GetIncludedChannels().size();
    // Kept within 1 to 4: no included channel still gives 1, and six give 4.
    return static_cast<Channels>(std::min<size_t>(std::max<size_t>(included, 1), 4));
}

DataType ProjectImplZarr::GetDataType()
{
    return m_reader ? m_reader->GetDataType() : UINT8;
}

glm::ivec3 ProjectImplZarr::GetImageSize() const
{
    return m_reader ? m_reader->GetSize() : glm::ivec3(0);
}

int ProjectImplZarr::GetSourceLevelCount()
{
    return m_reader ? m_reader->GetResolutionLayersCount() : 0;
}

Raster ProjectImplZarr::ReadSourceBox(const glm::ivec3& offset, const glm::ivec3& size, int timepoint, int level)
{
    // A copy of the handle: the loader and the callers' threads read at once.
    std::shared_ptr<ZarrReader> reader = m_reader;
    if (!reader)
        return Raster();
    // Offset, size and level go to the reader unchanged.
    return reader->ReadBlock(offset, size, timepoint, level);
}

void ProjectImplZarr::OnLoaderRead(int path, std::chrono::steady_clock::time_point start)
{
    Print(PRINT_INFO, "Read block at path %d took: %d ms", path, static_cast<int>(MillisecondsSince(start)));
}
} // namespace ProjectIO
