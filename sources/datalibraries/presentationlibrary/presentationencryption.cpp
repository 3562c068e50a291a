// Scrambling presentation bodies with the host's key. The key is never
// logged, written or kept anywhere but here.
#include "datalibraries/presentationlibrary/presentationlibrary.h"

#include <exception>
#include <stdexcept>

#include "datalibraries/presentationlibrary/presentationdetail.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace fs = boost::filesystem;
using namespace PresentationDetail;

namespace
{
#define ENCRYPTION_ERROR(...)                                \
    do                                                       \
    {                                                        \
        Print(PRINT_ERROR, __VA_ARGS__);                     \
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
    } while (false)

enum class Scrambled
{
    Done,
    AlreadyEncrypted,
};

// The file's bytes with bit 15 of the version set and the body scrambled;
// throws on a short or damaged header.
Scrambled ScrambleCopy(const QX::FileHandle& file, const std::string& key, std::string& bytes)
{
    bytes.clear();
    const size_t size = file.GetSize();
    QX::FileHandle copy(new QX::MemoryFile(nullptr, size), "");
    file.Seek(0);
    if (size != 0 && !file.Read(copy.GetPointer(), size))
        throw std::runtime_error("IO Error. Failed on Read of the presentation's bytes");
    PresentationFile::PresentationFileHeader header;
    ReadHeader(copy, header);
    if (header.IsEncrypted())
        return Scrambled::AlreadyEncrypted;
    header.SetEncrypted(true);
    // The same length with the flag: the body stays where it was.
    QXSerialisation::WritePresentationFileHeader(copy, header);
    const size_t bodyStart = copy.Tell();
    bytes.assign(copy.GetPointerConst(), size);
    Scramble(bytes, bodyStart, key);
    return Scrambled::Done;
}
} // namespace

void PresentationLibrary::SetEncryptionKey(const std::string& key)
{
    m_encryptionKey = key;
}

std::string PresentationLibrary::GetEncryptionKey() const
{
    return m_encryptionKey;
}

bool PresentationLibrary::EncryptPresentationFile(const std::string& fileName)
{
    const fs::path path = GetPathFromFilename(fileName);
    if (path.empty())
    {
        ENCRYPTION_ERROR("Could not find OVP with name %s in library.", fileName.c_str());
        return false;
    }
    fs::path absolute;
    std::string error;
    QX::FileHandle file;
    if (CheckLibraryFile(path, absolute, error))
        file = QX::FileSystem::OpenFile(absolute, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
    {
        ENCRYPTION_ERROR("Failed to open selected OVP with name %s.", fileName.c_str());
        return false;
    }
    if (m_encryptionKey.empty())
    {
        ENCRYPTION_ERROR("Cannot encrypt presentation; no encryption key available.");
        return false;
    }
    std::string bytes;
    try
    {
        if (ScrambleCopy(file, m_encryptionKey, bytes) == Scrambled::AlreadyEncrypted)
        {
            ENCRYPTION_ERROR("Presentation %s is already encrypted.", fileName.c_str());
            return false;
        }
    }
    catch (const std::exception& e)
    {
        ENCRYPTION_ERROR("Failed to open the presentation \"%s\" because its file is corrupt: %s", fileName.c_str(),
                         e.what());
        return false;
    }
    file = QX::FileHandle();
    if (!Replace(absolute, bytes, error))
    {
        Print(PRINT_ERROR, "The presentation %s was not encrypted: %s", fileName.c_str(), error.c_str());
        return false;
    }
    Print(PRINT_INFO, "Encrypted the presentation %s.", fileName.c_str());
    return true;
}

bool PresentationLibrary::EncryptPresentationFileByPath(const std::string& path)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid() || m_encryptionKey.empty())
        return false;
    std::string bytes;
    if (ScrambleCopy(file, m_encryptionKey, bytes) == Scrambled::AlreadyEncrypted)
        return false;
    file = QX::FileHandle();
    std::string error;
    return Replace(path, bytes, error);
}
