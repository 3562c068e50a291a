#include "datalibraries/presentationlibrary/presentationdetail.h"

#include <stdexcept>
#include <vector>

#include "capture/imagewriters/imagewriters.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace PresentationDetail
{
const char* const kTop = "presentation";
const char* const kIndexFile = "presentationLibrary.json";

bool CheckFolder(const std::string& text, bool allowRoot, Path& folder, std::string& reason)
{
    const std::string slashed = LibraryFolders::WithSlashes(text);
    if (slashed.empty())
    {
        if (!allowRoot)
        {
            reason = "it is empty";
            return false;
        }
        folder = Path();
        return true;
    }
    reason = QX::SafePath::CheckRelativePath(slashed);
    if (!reason.empty())
        return false;
    folder = Path(slashed);
    return true;
}

bool CheckLibraryFile(const Path& libraryPath, Path& absolute, std::string& reason)
{
    Path checked;
    if (!LibraryFolders::CheckLibraryPath(libraryPath.string(), kTop, checked, reason, true))
        return false;
    absolute = LibraryFolders::Absolute(checked);
    return true;
}

bool FolderOnDisk(const Path& folder, Path& absolute, std::string& reason)
{
    const Path top = LibraryFolders::DataFolder() / kTop;
    if (folder.empty())
    {
        absolute = top;
        return true;
    }
    return QX::SafePath::JoinUnder(top, folder.string(), absolute, &reason, true);
}

bool LiesIn(const Path& path, const Path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    return true;
}

bool FileNameOfTitle(const std::string& title, std::string& fileName)
{
    const std::string name = QX::SafePath::ReplaceSeparatorsAndControls(title);
    if (name.empty() || name == "." || name == ".." || !QX::SafePath::IsSafeFileName(name + ".ovp"))
        return false;
    fileName = name + ".ovp";
    return true;
}

std::string ThumbnailText(const Raster& raster)
{
    if (!raster.Valid() || raster.GetSize().z != 1)
        return std::string();
    const std::vector<uint8_t> png = Raster2PNG(raster);
    if (png.empty())
        return std::string();
    return Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
}

size_t ReadHeader(const QX::FileHandle& file, PresentationFile::PresentationFileHeader& header)
{
    file.Seek(0);
    QXSerialisation::ReadPresentationFileHeader(file, header);
    const size_t end = file.Tell();
    file.Seek(0);
    return end;
}

QX::FileHandle UnscrambledCopy(const QX::FileHandle& file, size_t bodyStart, const std::string& key)
{
    // As large as the file, never what its fields claim.
    const size_t size = file.GetSize();
    QX::FileHandle copy(new QX::MemoryFile(nullptr, size), "");
    file.Seek(0);
    if (size != 0 && !file.Read(copy.GetPointer(), size))
        throw std::runtime_error("IO Error. Failed on Read of the presentation's bytes");
    file.Seek(0);
    if (bodyStart < size)
        QX::KeystreamScrambler::ApplyWithKey(copy.GetPointer() + bodyStart, size - bodyStart, key.c_str());
    copy.Seek(0);
    return copy;
}

std::string Bytes(const PresentationFile& presentation)
{
    QX::FileHandle memory(new QX::MemoryFileAppenable(), "");
    QXSerialisation::WritePresentationFile(memory, presentation);
    const size_t size = memory.GetSize();
    return std::string(memory.GetPointerConst(), size);
}

void Scramble(std::string& bytes, size_t start, const std::string& key)
{
    if (start < bytes.size())
        QX::KeystreamScrambler::ApplyWithKey(&bytes[start], bytes.size() - start, key.c_str());
}

bool Replace(const Path& absolute, const std::string& bytes, std::string& error)
{
    return LibraryFiles::WriteWholeFile(absolute, bytes, true, error);
}
} // namespace PresentationDetail
