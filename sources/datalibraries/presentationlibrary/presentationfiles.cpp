// The presentation library's files: creating, rewriting, importing,
// exporting and reading presentations and their thumbnails.
#include "datalibraries/presentationlibrary/presentationlibrary.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "datalibraries/presentationlibrary/presentationdetail.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "logging/logging.h"
#include "menustates/thumbnailimage.h"
#include "misc/stringconversions.h"
#include "misc/timestamp.h"
#include "presentations/presentationfile/presentationfilewriter.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;
using namespace PresentationDetail;

namespace
{
const char* const kAdded = "Presentation was successfully added.";
const char* const kPackageAdded = "Presentation successfully added.";
const char* const kExists = "Presentation already exists.";
const char* const kNotAdded = "Presentation could not be added.";
const char* const kNotAPresentation = "File type is not a presentation";

// A message and the source location on the second channel.
#define LIBRARY_ERROR(...)                                   \
    do                                                       \
    {                                                        \
        Print(PRINT_ERROR, __VA_ARGS__);                     \
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
    } while (false)

// The text after the path's last '.', or the whole text without one.
std::string Extension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// A cached thumbnail as RGB8 rows in raster order (the PNG's last row
// first); invalid when the text decodes to no PNG picture. The index holds
// PNG only, so the decoder is never handed another format from it.
Raster DecodeThumbnail(const std::string& text)
{
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    const std::string bytes = Base64Decode(text);
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    if (bytes.compare(0, 8, kSignature, 8) != 0 || !ThumbnailDecoder::DecodeRGBA(bytes, width, height, rgba))
        return Raster();
    Raster raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* from = rgba.data() + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width) * 4;
        unsigned char* to = raster.GetScanLinePtr(row, 0);
        for (int x = 0; x < width; ++x)
        {
            to[3 * x] = from[4 * x];
            to[3 * x + 1] = from[4 * x + 1];
            to[3 * x + 2] = from[4 * x + 2];
        }
    }
    return raster;
}

// Writes the presentation whole over the absolute path; a record marked
// encrypted has its body scrambled with key.
bool WritePresentation(const fs::path& absolute, const PresentationFile& presentation, const std::string& key,
                       std::string& error)
{
    try
    {
        std::string bytes = Bytes(presentation);
        if (presentation.IsEncrypted())
        {
            QX::FileHandle header(new QX::MemoryFileAppenable(), "");
            QXSerialisation::WritePresentationFileHeader(header, presentation.header);
            Scramble(bytes, header.GetSize(), key);
        }
        return Replace(absolute, bytes, error);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
}
} // namespace

// --- Reading ----------------------------------------------------------------------------

bool PresentationLibrary::MakeReadable(QX::FileHandle& file, const std::string& refusalName) const
{
    PresentationFile::PresentationFileHeader header;
    const size_t bodyStart = ReadHeader(file, header);
    if (!header.IsEncrypted())
        return true;
    if (m_encryptionKey.empty())
    {
        LIBRARY_ERROR("Cannot open encrypted presentation %s without key.", refusalName.c_str());
        return false;
    }
    file = UnscrambledCopy(file, bodyStart, m_encryptionKey);
    return true;
}

PresentationFile PresentationLibrary::GetPresentationFile(const std::string& fileName)
{
    PresentationFile presentation;
    const fs::path path = GetPathFromFilename(fileName);
    if (path.empty())
        return presentation;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::ProgramData);
    if (!file.Valid())
        return presentation;
    try
    {
        if (!MakeReadable(file, fileName))
            return presentation;
    }
    catch (const std::exception& e)
    {
        LIBRARY_ERROR("Failed to open the presentation \"%s\" because its file is corrupt: %s", fileName.c_str(),
                      e.what());
        return presentation;
    }
    try
    {
        QXSerialisation::ReadPresentationFile(file, presentation);
    }
    catch (const std::exception& e)
    {
        LIBRARY_ERROR("Failed to open the presentation \"%s\" because its file is corrupt: %s", fileName.c_str(),
                      e.what());
    }
    return presentation;
}

QX::FileHandle PresentationLibrary::GetPresentationFileHandle(const std::string& fileName)
{
    const fs::path path = GetPathFromFilename(fileName);
    if (path.empty())
        return QX::FileHandle();
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::ProgramData);
    return file.Valid() ? file : QX::FileHandle();
}

Raster PresentationLibrary::GetThumbnailImage(fs::path file)
{
    const fs::path name = file.filename();
    for (const PresentationEntry& entry : m_entries)
    {
        if (fs::path(entry.fileName) != name || entry.thumbnailString.empty())
            continue;
        Raster cached = DecodeThumbnail(entry.thumbnailString);
        if (cached.Valid())
            return cached;
        LIBRARY_WARNING("The cached thumbnail of the presentation \"%s\" is no picture; the file's is used.",
                        entry.fileName.c_str());
        break;
    }
    fs::path absolute;
    std::string reason;
    if (!CheckLibraryFile(file, absolute, reason))
        return Raster();
    QX::FileHandle handle = QX::FileSystem::OpenFile(absolute, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!handle.Valid())
        return Raster();
    PresentationFile::ThumbnailGrabber grabber;
    try
    {
        if (!MakeReadable(handle, file.stem().string()))
            return Raster();
        QXSerialisation::ReadPresentationThumbnail(handle, grabber);
        if (!grabber.thumbnail.Valid() || grabber.thumbnail.GetSize() == 0)
            return Raster();
        grabber.thumbnail.Seek(0);
        Raster raster;
        QXSerialisation::Read(grabber.thumbnail, raster);
        return raster;
    }
    catch (const std::exception& e)
    {
        LIBRARY_ERROR("Ignoring the thumbnail for presentation \"%s\" because its file is corrupt: %s",
                      file.filename().c_str(), e.what());
        return Raster();
    }
}

void PresentationLibrary::SetThumbnailImage(const fs::path& file, Raster raster)
{
    fs::path absolute;
    std::string reason;
    if (!CheckLibraryFile(file, absolute, reason))
    {
        LIBRARY_WARNING("Presentation library: the thumbnail of %s is not set: %s", file.c_str(), reason.c_str());
        return;
    }
    PresentationFile presentation;
    {
        QX::FileHandle handle = QX::FileSystem::OpenFile(absolute, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        if (!handle.Valid())
            return;
        try
        {
            PresentationFile::PresentationFileHeader header;
            ReadHeader(handle, header);
            if (header.IsEncrypted())
            {
                LIBRARY_ERROR("Cannot change thumbnail of encrypted project.");
                return;
            }
            QXSerialisation::ReadPresentationFile(handle, presentation);
        }
        catch (const std::exception& e)
        {
            LIBRARY_ERROR("Unable to set the thumbnail for presentation \"%s\" because the presentation file is "
                          "corrupt: %s",
                          file.filename().c_str(), e.what());
            return;
        }
    }
    std::string error;
    try
    {
        presentation.preview = QX::FileHandle(new QX::MemoryFileAppenable(), "");
        QXSerialisation::Write(presentation.preview, raster);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    if (!error.empty() || !WritePresentation(absolute, presentation, std::string(), error))
        Print(PRINT_ERROR, "Presentation library: the thumbnail of %s was not written: %s", file.c_str(),
              error.c_str());
}

PresentationFile::SupplementaryFileFormat PresentationLibrary::GetFileFormat(fs::path file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == ".PNG")
        return PresentationFile::PNG;
    if (extension == ".JPG")
        return PresentationFile::JPEG;
    if (extension == ".PDF")
        return PresentationFile::PDF;
    if (extension == ".OVC")
        return PresentationFile::OVC;
    if (extension == ".MP4")
        return PresentationFile::MP4;
    return PresentationFile::Unknown;
}

bool PresentationLibrary::DoOldFormatPresentationsExist()
{
    // u16, u32 and four empty texts.
    const size_t smallestHeader = 22;
    for (const PresentationEntry& entry : m_entries)
    {
        QX::FileHandle file = QX::FileSystem::OpenFile(fs::path(kTop) / entry.parentPath / entry.fileName,
                                                       QX::IFile::FILE_READ, QX::Location::ProgramData);
        if (!file.Valid() || file.GetSize() < smallestHeader)
            continue;
        try
        {
            PresentationFile::PresentationFileHeader header;
            ReadHeader(file, header);
            if (header.formatVersion < PresentationFile::k_currentFormatVersion)
                return true;
        }
        catch (const std::exception&)
        {
            LIBRARY_ERROR("Skipping version check for corrupted presentation file: %s.", entry.fileName.c_str());
        }
    }
    return false;
}

// --- Writing ----------------------------------------------------------------------------

fs::path PresentationLibrary::CreatePresentationFile(
    const std::string& title, const std::string& author, const std::string& description, int minBuildNumber,
    const std::vector<PresentationFile::NarrationProject>& projects,
    const std::vector<PresentationFile::SupplementaryFile>& files,
    const std::vector<PresentationFile::PresentationItemType>& presentationOrder,
    const std::vector<PresentationFile::Narration>& narrations, std::vector<LearningModule> learningModules)
{
    std::string fileName;
    if (!FileNameOfTitle(title, fileName))
    {
        LIBRARY_ERROR("Presentation library: \"%s\" makes no file name; nothing is written.", title.c_str());
        return fs::path();
    }
    PresentationFile presentation;
    presentation.header.formatVersion = PresentationFile::k_currentFormatVersion;
    presentation.header.minBuildNumber = static_cast<uint32_t>(minBuildNumber);
    presentation.header.title = title;
    presentation.header.author = author;
    presentation.header.description = description;
    presentation.header.creationDateString = GetCurrentTimestamp();
    presentation.projects = projects;
    presentation.files = files;
    presentation.presentationOrder = presentationOrder;
    presentation.narrations = narrations;
    presentation.learningModules = std::move(learningModules);

    // A known name is replaced where it is listed.
    const fs::path listed = GetPathFromFilename(fileName);
    const fs::path path = listed.empty() ? fs::path(kTop) / fileName : listed;
    fs::path absolute;
    std::string error;
    boost::system::error_code ec;
    if (!CheckLibraryFile(path, absolute, error) || (fs::create_directories(absolute.parent_path(), ec), ec) ||
        !WritePresentation(absolute, presentation, std::string(), error))
    {
        Print(PRINT_ERROR, "Presentation library: %s was not written: %s", path.c_str(),
              ec ? ec.message().c_str() : error.c_str());
        return fs::path();
    }
    auto known = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const PresentationEntry& entry) { return entry.fileName == fileName; });
    if (known == m_entries.end())
        m_entries.push_back({fileName, std::string(), fs::path()});
    else
        // The new file has no preview; the old one's would stand for it.
        known->thumbnailString.clear();
    SaveLibrary();
    return path;
}

bool PresentationLibrary::UpdatePresentationFile(PresentationFile file)
{
    std::string fileName;
    const fs::path path = FileNameOfTitle(file.header.title, fileName) ? GetPathFromFilename(fileName) : fs::path();
    if (path.empty())
    {
        LIBRARY_ERROR("Attempted to update presentation that does not exist: %s",
                      (file.header.title + ".ovp").c_str());
        return false;
    }
    if (file.IsEncrypted() && m_encryptionKey.empty())
    {
        // A plain body under the encrypted flag could be read by no one.
        LIBRARY_ERROR("Cannot update encrypted presentation %s without key.", fileName.c_str());
        return false;
    }
    fs::path absolute;
    std::string error;
    if (CheckLibraryFile(path, absolute, error) && WritePresentation(absolute, file, m_encryptionKey, error))
        return true;
    Print(PRINT_ERROR, "Presentation library: %s was not updated: %s", path.c_str(), error.c_str());
    return false;
}

// --- Importing and exporting ------------------------------------------------------------

bool PresentationLibrary::ImportFile(fs::path file)
{
    const std::string name = file.filename().string();
    const std::string refused = QX::SafePath::CheckFileName(name);
    fs::path absolute;
    std::string error = refused;
    boost::system::error_code ec;
    if (!refused.empty() || !CheckLibraryFile(fs::path(kTop) / name, absolute, error) ||
        (fs::create_directories(absolute.parent_path(), ec), ec) ||
        !LibraryFiles::CopyWholeFile(file, absolute, error))
    {
        Print(PRINT_ERROR, "Presentation library: %s was not imported: %s", file.c_str(),
              ec ? ec.message().c_str() : error.c_str());
        return false;
    }
    PresentationEntry entry{name, ThumbnailText(GetThumbnailImage(fs::path(kTop) / name)), fs::path()};
    if (!HasFile(name))
        m_entries.push_back(std::move(entry));
    SaveLibrary();
    return true;
}

bool PresentationLibrary::ImportOVPIfNotImported(fs::path file)
{
    if (HasFile(file.filename().string()))
        return false;
    return ImportFile(file);
}

std::string PresentationLibrary::ImportPresentation(std::string source)
{
    return ImportPresentation(fs::path(source));
}

std::string PresentationLibrary::ImportPresentation(fs::path source)
{
    const std::string extension = Extension(source.string());
    if (extension == "ovp")
    {
        if (HasFile(source.filename().string()))
            return kExists;
        return ImportFile(source) ? kAdded : kNotAdded;
    }
    if (extension != "ovz" && extension != "zip")
        return kNotAPresentation;

    QX::FileHandle archive = QX::FileSystem::OpenFile(source, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!archive.Valid())
        return kNotAPresentation;
    const fs::path unpacked = source.parent_path() / source.stem();
    {
        QX::ZipReader reader(archive, "");
        if (!reader.IsValid())
            return kNotAPresentation;
        // Entries that would land outside are refused, and logged, by the
        // reader; the rest are still used.
        reader.UnzipTo(unpacked);
    }
    std::vector<std::string> names;
    QX::FileSystem::GetFileList(unpacked.string() + "/*", names, false);

    std::unique_ptr<VolumeLibrary> own;
    VolumeLibrary* volumes = m_volumeLibrary;
    bool present = false;
    bool failed = false;
    for (const std::string& name : names)
    {
        const std::string kind = Extension(name);
        if (kind == "ovp")
        {
            if (HasFile(name))
                present = true;
            else if (!ImportFile(unpacked / name))
                failed = true;
        }
        else if (kind == "orv")
        {
            if (!volumes)
            {
                own.reset(new VolumeLibrary());
                own->ReloadLibrary();
                volumes = own.get();
            }
            // The volume library keeps full paths.
            boost::system::error_code ec;
            volumes->ImportProject(unpacked.is_absolute() ? unpacked / name : fs::current_path(ec) / unpacked / name);
        }
    }
    return present ? kExists : failed ? kNotAdded : kPackageAdded;
}

bool PresentationLibrary::ExportPresentation(const fs::path& libraryFile, const fs::path& target)
{
    fs::path absolute;
    std::string error;
    if (CheckLibraryFile(libraryFile, absolute, error) && LibraryFiles::CopyWholeFile(absolute, target, error))
        return true;
    Print(PRINT_ERROR, "Presentation library: %s was not exported to %s: %s", libraryFile.c_str(), target.c_str(),
          error.c_str());
    return false;
}
