// Sealing and unsealing block files. The sealed (or unsealed) file is written
// beside the block file, read back against it and only then renamed over it,
// so that a failure at any point leaves the project as it was.

#include "projectfileio/project/projectsigning.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectioreport.h"
#include "projectfileio/project/projectsealing.h"
#include "projectfileio/project/projectstore.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcrypto/ed25519.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
const char* const k_customKeyFile = "encryptionKey.txt";

bool ReadBytesAt(const QX::FileHandle& file, uint64_t offset, uint64_t length, std::string& bytes)
{
    bytes.assign(static_cast<size_t>(length), '\0');
    file.Seek(static_cast<size_t>(offset));
    return length == 0 || file.Read(&bytes[0], bytes.size());
}

// The first length bytes of from, to the start of to.
bool CopyPrefix(const QX::FileHandle& from, QX::FileHandle& to, uint64_t length)
{
    std::vector<char> buffer(1 << 20);
    from.Seek(0);
    to.Seek(0);
    for (uint64_t left = length; left != 0;)
    {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!from.Read(buffer.data(), piece) || !to.Write(buffer.data(), piece))
            return false;
        left -= piece;
    }
    return true;
}

bool ReadRecordAt(const QX::FileHandle& file, uint64_t offset, BlockRecord& record)
{
    file.Seek(static_cast<size_t>(offset));
    return record.ReadHeader(file) && record.ReadBody(file);
}

// The record offset of (frame, path): a record between the header and the
// index table.
bool RecordOffset(Index& index, int frame, int path, uint64_t tableOffset, uint64_t& offset)
{
    offset = index.GetOffset(frame, path);
    return offset >= k_headerBytes && offset < tableOffset;
}

// One of two block files that must hold the same blocks: plain, or
// scrambled with key.
struct Side
{
    const QX::FileHandle* file;
    bool scrambled;
    std::array<uint8_t, 32> key;
};

// Compares the index tables and every record of two block files after
// unscrambling. False with why at the first difference.
bool SameBlocks(SealedFileSupport& sealing, const Side& a, const Side& b, Index& index, const MainHeader& header,
                uint64_t tableOffset, uint64_t tableBytes, std::string& why)
{
    std::string tables[2];
    const Side* sides[2] = {&a, &b};
    for (int s = 0; s < 2; ++s)
    {
        if (!ReadBytesAt(*sides[s]->file, tableOffset, tableBytes, tables[s]))
        {
            why = "the index table cannot be read back";
            return false;
        }
        if (sides[s]->scrambled)
            sealing.ScrambleRegion(&tables[s][0], tables[s].size() - 12, sides[s]->key, 0);
    }
    if (tables[0] != tables[1])
    {
        why = "the index table does not read back as it was";
        return false;
    }
    for (int f = 0; f < header.frames; ++f)
        for (int p = 0; p < index.blocksPerFrame; ++p)
        {
            uint64_t offset = 0;
            if (!RecordOffset(index, f, p, tableOffset, offset))
            {
                why = "block (" + std::to_string(f) + ", " + std::to_string(p) + ") has no record";
                return false;
            }
            BlockRecord records[2];
            for (int s = 0; s < 2; ++s)
            {
                if (!ReadRecordAt(*sides[s]->file, offset, records[s]))
                {
                    why = "the record at offset " + std::to_string(offset) + " cannot be read back";
                    return false;
                }
                if (sides[s]->scrambled)
                    sealing.ScrambleRegion(records[s].GetPayload(), static_cast<size_t>(records[s].header.byteSize),
                                           sides[s]->key, static_cast<uint32_t>(records[s].header.pyramidPath));
            }
            const BlockRecordHeader& h0 = records[0].header;
            const BlockRecordHeader& h1 = records[1].header;
            if (h0.byteSize != h1.byteSize || h0.timepoint != h1.timepoint || h0.pyramidPath != h1.pyramidPath ||
                h0.kind != h1.kind ||
                std::memcmp(records[0].GetPayload(), records[1].GetPayload(), static_cast<size_t>(h0.byteSize)) != 0)
            {
                why = "the record at offset " + std::to_string(offset) + " does not read back as it was";
                return false;
            }
        }
    return true;
}

// Writes the index table and every record of from into out at the same
// offsets, each XORed with the keystream of key: a plain file comes out
// scrambled, a scrambled one plain. False with why; unreadable is set when a
// part of from cannot be read.
bool RewriteBlocks(SealedFileSupport& sealing, const QX::FileHandle& from, QX::FileHandle& out, Index& index,
                   int frames, uint64_t tableOffset, uint64_t tableBytes, const std::array<uint8_t, 32>& key,
                   bool& unreadable, std::string& why)
{
    std::string table;
    if (!ReadBytesAt(from, tableOffset, tableBytes, table))
    {
        unreadable = true;
        why = "its index table cannot be read";
        return false;
    }
    sealing.ScrambleRegion(&table[0], table.size() - 12, key, 0);
    out.Seek(static_cast<size_t>(tableOffset));
    if (!out.Write(table.data(), table.size()))
    {
        why = "the index table could not be written";
        return false;
    }
    for (int f = 0; f < frames; ++f)
        for (int p = 0; p < index.blocksPerFrame; ++p)
        {
            uint64_t offset = 0;
            BlockRecord record;
            const bool result = RecordOffset(index, f, p, tableOffset, offset) && ReadRecordAt(from, offset, record) &&
                                record.header.timepoint == f && record.header.pyramidPath == p;
            if (!result)
            {
                unreadable = true;
                why = "the record of block (" + std::to_string(f) + ", " + std::to_string(p) + ") cannot be read";
                OVASSERT(result, "Specified file is corrupted.");
                return false;
            }
            sealing.ScrambleRegion(record.GetPayload(), static_cast<size_t>(record.header.byteSize), key,
                                   static_cast<uint32_t>(p));
            out.Seek(static_cast<size_t>(offset));
            if (!record.Write(out))
            {
                why = "the record of block (" + std::to_string(f) + ", " + std::to_string(p) + ") could not be written";
                return false;
            }
        }
    return true;
}

// The header of a written file, as it must be.
bool HeaderReadsBack(const QX::FileHandle& file, const FirstHeader& first, const MainHeader& main)
{
    FirstHeader f;
    MainHeader m;
    try
    {
        file.Seek(0);
        ReadFileHeader(file, f, m);
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
    return f.magicInt == first.magicInt && f.version == first.version && m.blockSize == main.blockSize &&
           m.frames == main.frames && m.pyramidHeight == main.pyramidHeight && m.channels == main.channels &&
           m.dataType == main.dataType;
}

std::string FullHashField(const QX::FileHandle& file, uint64_t length)
{
    const std::string hex = sha256(file, length);
    if (hex.size() != 64)
        return std::string();
    return hex + std::string(k_fullHashFieldBytes - hex.size(), '\0');
}

bool SameSignatureBlock(const SignatureBlock& a, const SignatureBlock& b)
{
    return std::memcmp(a.contentHash, b.contentHash, sizeof(a.contentHash)) == 0 &&
           std::memcmp(a.key, b.key, sizeof(a.key)) == 0 &&
           std::memcmp(a.signature, b.signature, sizeof(a.signature)) == 0;
}

// A standard back end over the project's block file, opened in mode and read
// by the opener. Empty when the block file cannot be opened.
std::shared_ptr<ProjectImplStandard> OpenBackEnd(const fs::path& folder, const std::string& name,
                                                 QX::IFile::MODE mode)
{
    auto impl = std::make_shared<ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    if (!impl->SetPaths(folder, name) || !impl->OpenBlockFile(mode))
        return nullptr;
    impl->CreateIndex();
    return impl;
}

bool IsSealed(uint32_t version)
{
    return (version & IO_SCRAMBLED_MASK) != 0;
}

// The back end of a project that is to be sealed: readable and not sealed
// yet. Empty, with the reason shown, otherwise.
std::shared_ptr<ProjectImplStandard> OpenForSealing(const fs::path& folder, const std::string& name)
{
    std::shared_ptr<ProjectImplStandard> impl = OpenBackEnd(folder, name, QX::IFile::FILE_READ_UPDATE);
    if (!impl)
        return nullptr;
    if (IsSealed(impl->GetVersionWord()))
    {
        ErrorMessage("This project has already been signed.");
        return nullptr;
    }
    if (impl->GetStatus() != PS_VALID)
    {
        PROJECTIO_REPORT("result", "Specified file is corrupted.");
        return nullptr;
    }
    return impl;
}

// The folder and name of a path that names a standard project. False
// otherwise, after saying so: otherKind is what is said of a project of
// another kind (an Imaris file, an OME-Zarr store), nothing when it is
// empty, and the words of an invalid path when it is null.
bool ParseStandardProject(const fs::path& projectPath, const char* otherKind, fs::path& folder, std::string& name)
{
    ProjectType type = STANDARD;
    if (!ParseProjectPath(projectPath, folder, name, type) || (type != STANDARD && otherKind == nullptr))
    {
        PROJECTIO_REPORT("false", "Project file is invalid");
        return false;
    }
    if (type != STANDARD)
    {
        if (*otherKind != '\0')
            ErrorMessage("%s", otherKind);
        return false;
    }
    return true;
}

// Projects that some program holds open are not rewritten under it.
bool RefuseOpenProject(const fs::path& projectPath, const char* what)
{
    if (!WasProjectFileOpened(projectPath))
        return false;
    ErrorMessage("The project %s is open; close it before %s it.", projectPath.c_str(), what);
    return true;
}

// The four fields of a signature file.
struct SignatureFile
{
    std::array<uint8_t, 32> contentHash{};
    std::array<uint8_t, 32> publicKey{};
    std::array<uint8_t, 64> signature{};
    std::array<uint8_t, 32> fileKey{};
};

template <size_t N>
bool Decode(const std::string& text, std::array<uint8_t, N>& out)
{
    const std::string bytes = Base64Decode(text);
    if (bytes.size() != N)
        return false;
    std::memcpy(out.data(), bytes.data(), N);
    return true;
}

bool ReadSignatureFile(const fs::path& path, SignatureFile& signature)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
    {
        ErrorMessage("No such signature file could be found.");
        return false;
    }
    std::string text;
    std::vector<size_t> colons;
    if (file.ReadAll(text))
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == ':')
                colons.push_back(i);
    // The file key must be whole: a shorter one would be read past its end.
    if (colons.size() != 3 || !Decode(text.substr(0, colons[0]), signature.contentHash) ||
        !Decode(text.substr(colons[0] + 1, colons[1] - colons[0] - 1), signature.publicKey) ||
        !Decode(text.substr(colons[1] + 1, colons[2] - colons[1] - 1), signature.signature) ||
        !Decode(text.substr(colons[2] + 1), signature.fileKey))
    {
        ErrorMessage("The specified file is not a valid signature.");
        return false;
    }
    return true;
}
} // namespace

// --- The back end's sealing ------------------------------------------------------

bool ProjectImplStandard::ReopenBlockFile()
{
    m_orvFile = QX::FileSystem::OpenFile(m_orvFilePath, QX::IFile::FILE_READ_UPDATE, QX::Location::WorkingDir);
    return m_orvFile.Valid();
}

bool ProjectImplStandard::ReadArchiveForEmbedding(std::string& bytes)
{
    for (const fs::path& path : {m_metadataArchivePath, GetMetadataBackupPath()})
    {
        if (path.empty())
            continue;
        QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        std::string contents;
        if (!file.Valid() || !file.ReadAll(contents))
            continue;
        QX::FileHandle memory(new QX::MemoryFileNoCopy(contents.data(), contents.size()), path);
        QX::ZipReader reader(memory);
        if (!reader.IsValid())
        {
            Print(PRINT_WARNING, "The metadata archive %s is damaged; it is not embedded.", path.c_str());
            continue;
        }
        bytes.swap(contents);
        return true;
    }
    QX::FileHandle zipfile;
    OVASSERT(zipfile.Valid(), "Can not open file %s", m_metadataArchivePath.c_str());
    return false;
}

bool ProjectImplStandard::SelfSign()
{
    std::shared_ptr<SealedFileSupport> sealing = GetSealedFileSupport();
    std::array<uint8_t, 32> key{};
    std::string reason;
    if (!sealing || !sealing->GetFileKey(IO_VERSION | IO_SELF_SIGNED, nullptr, std::string(), key, reason))
    {
        Print(PRINT_ERROR, "%s cannot be self-signed: %s.", m_orvFilePath.c_str(),
              sealing ? reason.c_str() : "this program has no signing code");
        return false;
    }
    std::string archive;
    const bool withArchive = ReadArchiveForEmbedding(archive);
    SignatureBlock block;
    std::memcpy(block.contentHash, m_contentHash.data(), m_contentHash.size());
    if (!Seal(IO_SELF_SIGNED | (withArchive ? HAS_EMBEDDED_OVM | HAS_FULL_HASH : 0), key, &block,
              withArchive ? &archive : nullptr))
        return false;
    ArchiveMeshesOfSignedProject();
    return true;
}

bool ProjectImplStandard::ApplySignature(const std::array<uint8_t, 32>& fileKey,
                                         const std::array<uint8_t, 64>& privateKey,
                                         const std::array<uint8_t, 64>& signature)
{
    std::string archive;
    const bool withArchive = ReadArchiveForEmbedding(archive);
    SignatureBlock block;
    std::memcpy(block.contentHash, m_contentHash.data(), m_contentHash.size());
    std::memcpy(block.key, privateKey.data(), privateKey.size());
    std::memcpy(block.signature, signature.data(), signature.size());
    if (!Seal(IO_SIGNED | (withArchive ? HAS_EMBEDDED_OVM | HAS_FULL_HASH : 0), fileKey, &block,
              withArchive ? &archive : nullptr))
        return false;
    ArchiveMeshesOfSignedProject();
    return true;
}

void ProjectImplStandard::ArchiveMeshesOfSignedProject()
{
    // A signed project reads its meshes from the archive; a project without
    // a meshes folder has none to archive.
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(m_pathToMeshes, error))
        return;
    if (!ZipMeshes())
        Print(PRINT_ERROR, "The meshes of the signed project %s could not be archived; they stay in %s.",
              m_orvFilePath.c_str(), m_pathToMeshes.c_str());
}

bool ProjectImplStandard::SignWithCustomKey()
{
    const bool encryptionKeyFileExists = QX::FileSystem::IsFile(k_customKeyFile, QX::Location::ProgramData);
    OVASSERT(encryptionKeyFileExists, "The encryption key file is missing.");
    if (!encryptionKeyFileExists)
        return false;
    QX::FileHandle file = QX::FileSystem::OpenFile(k_customKeyFile, QX::IFile::FILE_READ, QX::Location::ProgramData);
    std::string contents;
    const bool isKeyValid = file.Valid() && file.ReadAll(contents) && contents.size() == 32;
    OVASSERT(isKeyValid, "The encryption key is invalid.");
    if (!isKeyValid)
        return false;
    // A zero byte ends the key; it and what follows count as zero.
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size() && contents[i] != '\0'; ++i)
        key[i] = static_cast<uint8_t>(contents[i]);
    std::fill(contents.begin(), contents.end(), '\0');
    return Seal(IO_SIGNED_CUSTOM_KEY, key, nullptr, nullptr);
}

bool ProjectImplStandard::Seal(uint32_t flags, const std::array<uint8_t, 32>& fileKey, const SignatureBlock* block,
                               const std::string* archive)
{
    const char* const file = m_orvFilePath.c_str();
    std::shared_ptr<SealedFileSupport> sealing = GetSealedFileSupport();
    if (!sealing)
    {
        Print(PRINT_ERROR, "%s cannot be signed: this program has no signing code.", file);
        return false;
    }
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    const uint64_t size = m_orvFile.GetSize();
    const uint64_t tableOffset = m_index.indexOffset;
    if (GetStatus() != PS_VALID || m_scrambled || HasTrailers(m_firstHeader.version) || !m_orvFile.Valid() ||
        tableOffset < k_headerBytes || tableOffset + 24 > size)
    {
        Print(PRINT_ERROR, "%s cannot be signed: it is not a readable, unsigned project.", file);
        return false;
    }
    const uint64_t tableBytes = size - tableOffset;

    QX::AtomicFileWriter writer(m_orvFilePath);
    if (!writer.Valid())
    {
        Print(PRINT_ERROR, "%s cannot be signed: %s", file, writer.GetError().c_str());
        return false;
    }
    QX::FileHandle& out = writer.GetHandle();
    FirstHeader first = m_firstHeader;
    first.version |= flags;
    std::string why;
    bool corrupted = false;
    std::string hashField;
    try
    {
        if (!CopyPrefix(m_orvFile, out, size))
            why = "the block file could not be copied";
        if (why.empty())
        {
            out.Seek(0);
            if (!out.WriteUInt(first.magicInt) || !out.WriteUInt(first.version))
                why = "the header could not be written";
        }
        if (why.empty())
            RewriteBlocks(*sealing, m_orvFile, out, m_index, m_mainHeader.frames, tableOffset, tableBytes, fileKey,
                          corrupted, why);
        if (why.empty())
        {
            out.Seek(static_cast<size_t>(size));
            if (block)
                WriteSignatureBlock(out, *block);
            if (archive)
            {
                if (!out.Write(archive->data(), archive->size()) || !out.WriteUInt64(archive->size()) ||
                    !FlushAndCheck(out))
                    why = "the metadata archive could not be appended";
            }
        }
        if (why.empty() && archive)
        {
            hashField = FullHashField(out, out.GetSize());
            out.Seek(out.GetSize());
            if (hashField.empty() || !out.Write(hashField.data(), hashField.size()))
                why = "the full hash could not be appended";
        }
        if (why.empty() && !FlushAndCheck(out))
            why = "the signed file could not be written";
    }
    catch (const std::runtime_error& error)
    {
        why = std::string("the signed file could not be written: ") + error.what();
    }
    if (corrupted)
        m_status = PS_INVALID;

    // Read the sealed copy back the way the opener will.
    if (why.empty())
    try
    {
        const uint64_t expected = size + (block ? k_signatureBlockBytes : 0) +
                                  (archive ? archive->size() + 8 + k_fullHashFieldBytes : 0);
        uint64_t end = 0;
        uint64_t archiveOffset = 0;
        uint64_t archiveLength = 0;
        SignatureBlock stored;
        std::array<uint8_t, 32> derived{};
        std::string reason;
        std::string storedArchive;
        if (out.GetSize() != expected || !HeaderReadsBack(out, first, m_mainHeader) ||
            !FindIndexTableEnd(out, first.version, end, &archiveOffset, &archiveLength) || end != size)
            why = "the signed file does not have the layout of one";
        else if (block && (out.Seek(static_cast<size_t>(size)), ReadSignatureBlock(out, stored),
                           !SameSignatureBlock(stored, *block)))
            why = "the signature block does not read back";
        else if (archive && (!ReadBytesAt(out, archiveOffset, archiveLength, storedArchive) ||
                             storedArchive != *archive))
            why = "the embedded metadata archive does not read back";
        else if (archive && (!ReadBytesAt(out, expected - k_fullHashFieldBytes, k_fullHashFieldBytes, storedArchive) ||
                             storedArchive != FullHashField(out, expected - k_fullHashFieldBytes)))
            why = "the full hash does not read back";
        else if (!sealing->GetFileKey(first.version, block ? &stored : nullptr,
                                      std::string(reinterpret_cast<const char*>(fileKey.data()), fileKey.size()),
                                      derived, reason))
            why = "the signed file would not open: " + reason;
        else if (derived != fileKey)
            why = "the signed file would not open: its key does not match the signature";
        else if (!SameBlocks(*sealing, Side{&m_orvFile, false, {}}, Side{&out, true, derived}, m_index, m_mainHeader,
                             tableOffset, tableBytes, why))
            why = "the signed file does not hold the project's blocks: " + why;
    }
    catch (const std::runtime_error& error)
    {
        why = std::string("the signed file does not read back: ") + error.what();
    }
    if (why.empty() && !writer.Commit())
        why = writer.GetError();
    if (!why.empty())
    {
        writer.Discard();
        Print(PRINT_ERROR, "%s was not signed (%s); it is unchanged.", file, why.c_str());
        return false;
    }

    m_firstHeader = first;
    m_scrambled = true;
    m_fileKey = fileKey;
    m_sealing = sealing;
    if (block)
        m_signatureBlock = *block;
    if (archive)
        m_hashText = hashField;
    if (!ReopenBlockFile())
        Print(PRINT_ERROR, "The signed file %s cannot be opened again: %s", file, std::strerror(errno));
    Print(PRINT_INFO, "%s was signed.", file);
    return true;
}

bool ProjectImplStandard::UnSign()
{
    const char* const file = m_orvFilePath.c_str();
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    const uint32_t version = m_firstHeader.version;
    uint64_t end = 0;
    uint64_t archiveOffset = 0;
    uint64_t archiveLength = 0;
    const uint64_t tableOffset = m_index.indexOffset;
    if (GetStatus() != PS_VALID || !m_scrambled || !m_sealing || !m_orvFile.Valid() ||
        !(version & (IO_SELF_SIGNED | IO_SIGNED)) || (version & IO_SIGNED_CUSTOM_KEY) ||
        !FindIndexTableEnd(m_orvFile, version, end, &archiveOffset, &archiveLength) ||
        tableOffset < k_headerBytes || tableOffset + 24 > end)
    {
        Print(PRINT_ERROR, "%s cannot be unsigned: it is not a readable signed or self-signed project.", file);
        return false;
    }
    const uint64_t tableBytes = end - tableOffset;
    const bool withArchive = (version & HAS_EMBEDDED_OVM) != 0;
    fs::path archivePath = m_orvFilePath;
    archivePath.replace_extension(".ovm");

    QX::AtomicFileWriter writer(m_orvFilePath);
    std::unique_ptr<QX::AtomicFileWriter> archiveWriter;
    if (withArchive)
        archiveWriter.reset(new QX::AtomicFileWriter(archivePath));
    if (!writer.Valid() || (archiveWriter && !archiveWriter->Valid()))
    {
        Print(PRINT_ERROR, "%s cannot be unsigned: %s", file,
              (writer.Valid() ? archiveWriter->GetError() : writer.GetError()).c_str());
        return false;
    }
    QX::FileHandle& out = writer.GetHandle();
    FirstHeader first = m_firstHeader;
    first.version &= ~(IO_SIGNED | HAS_EMBEDDED_OVM | HAS_FULL_HASH | IO_SELF_SIGNED);
    std::string why;
    std::string archive;
    try
    {
        if (!CopyPrefix(m_orvFile, out, end))
            why = "the block file could not be copied";
        if (why.empty())
        {
            out.Seek(0);
            WriteFileHeader(out, first, m_mainHeader);
        }
        bool unreadable = false;
        if (why.empty())
            RewriteBlocks(*m_sealing, m_orvFile, out, m_index, m_mainHeader.frames, tableOffset, tableBytes,
                          m_fileKey, unreadable, why);
        if (why.empty() && !FlushAndCheck(out))
            why = "the unsigned file could not be written";
        if (why.empty() && withArchive)
        {
            QX::FileHandle& archiveOut = archiveWriter->GetHandle();
            if (!ReadBytesAt(m_orvFile, archiveOffset, archiveLength, archive))
                why = "the embedded metadata archive cannot be read";
            else if ((!archive.empty() && !archiveOut.Write(archive.data(), archive.size())) ||
                     !FlushAndCheck(archiveOut))
                why = "the metadata archive could not be written";
        }
    }
    catch (const std::runtime_error& error)
    {
        why = std::string("the unsigned file could not be written: ") + error.what();
    }

    // Read both back against the signed file.
    if (why.empty())
    {
        std::string stored;
        if (out.GetSize() != end || !HeaderReadsBack(out, first, m_mainHeader))
            why = "the unsigned file does not have the layout of one";
        else if (withArchive &&
                 (!ReadBytesAt(archiveWriter->GetHandle(), 0, archive.size(), stored) || stored != archive ||
                  archiveWriter->GetHandle().GetSize() != archive.size()))
            why = "the metadata archive does not read back";
        else if (!SameBlocks(*m_sealing, Side{&m_orvFile, true, m_fileKey}, Side{&out, false, {}}, m_index,
                             m_mainHeader, tableOffset, tableBytes, why))
            why = "the unsigned file does not hold the project's blocks: " + why;
    }
    // The archive first: until the block file is replaced, the signed file
    // still carries the same archive inside.
    if (why.empty() && archiveWriter && !archiveWriter->Commit())
        why = "the metadata archive could not be put in place: " + archiveWriter->GetError();
    if (why.empty() && !writer.Commit())
        why = writer.GetError();
    if (!why.empty())
    {
        writer.Discard();
        if (archiveWriter)
            archiveWriter->Discard();
        Print(PRINT_ERROR, "%s was not unsigned (%s); it is unchanged.", file, why.c_str());
        return false;
    }

    m_firstHeader = first;
    m_scrambled = false;
    m_fileKey = {};
    m_hashText.assign(k_fullHashFieldBytes, '\0');
    if (!ReopenBlockFile())
        Print(PRINT_ERROR, "The unsigned file %s cannot be opened again: %s", file, std::strerror(errno));
    if (withArchive)
    {
        m_metadataArchivePath = archivePath;
        // The next opening rebuilds the store from the archive.
        RemoveStoreUnlessInUse();
    }
    Print(PRINT_INFO, "%s was unsigned.", file);
    return true;
}

// --- Procedures on a project path ------------------------------------------------

bool Sign(const fs::path& projectPath, const fs::path& signaturePath)
{
    SignatureFile signature;
    if (!signaturePath.empty() && !ReadSignatureFile(signaturePath, signature))
        return false;

    fs::path folder;
    std::string name;
    if (!ParseStandardProject(projectPath, "Imaris and OME-Zarr projects cannot be signed.", folder, name))
        return false;
    if (RefuseOpenProject(projectPath, "signing"))
        return false;
    {
        // The molecules travel inside the store; closing writes the metadata
        // archive that goes into the signed file.
        Project project = OpenProject(projectPath);
        DBAccessor db = project.GetDBAccessor();
        if (db.IsOpen())
        {
            const std::string current = db.GetCurrentExperiment();
            for (const std::string& experiment : db.GetDirectories())
                project.EmbedPDBs(experiment);
            // Embedding selects each experiment in turn.
            if (db.HasDirectory(current))
                db.SetDirectory(current);
        }
        project.Close();
    }

    std::shared_ptr<ProjectImplStandard> impl = OpenForSealing(folder, name);
    if (!impl)
        return false;
    if (signaturePath.empty())
        return impl->SelfSign();

    // The project key pair comes from the content hash.
    const std::array<uint8_t, 32> seed = impl->GetContentHashBytes();
    std::array<uint8_t, 32> publicKey{};
    std::array<uint8_t, 64> privateKey{};
    Ed25519::CreateKeyPair(publicKey.data(), privateKey.data(), seed.data());
    if (signature.contentHash != seed || signature.publicKey != publicKey)
    {
        ErrorMessage("The specified signature is not for this project.");
        return false;
    }
    const std::string maker = Base64Decode(GetMakerKeyText());
    if (maker.size() != 32 || Ed25519::Verify(signature.signature.data(), signature.contentHash.data(), 32,
                                              reinterpret_cast<const unsigned char*>(maker.data())) != 1)
    {
        ErrorMessage("The specified signature is broken.");
        return false;
    }
    // A file key other than the one the opener derives would seal the
    // project for good.
    std::shared_ptr<SealedFileSupport> sealing = GetSealedFileSupport();
    SignatureBlock block;
    std::memcpy(block.contentHash, seed.data(), seed.size());
    std::memcpy(block.key, privateKey.data(), privateKey.size());
    std::memcpy(block.signature, signature.signature.data(), signature.signature.size());
    std::array<uint8_t, 32> derived{};
    std::string reason;
    if (!sealing || !sealing->GetFileKey(IO_VERSION | IO_SIGNED, &block, std::string(), derived, reason) ||
        derived != signature.fileKey)
    {
        ErrorMessage("The specified signature is broken.");
        return false;
    }
    return impl->ApplySignature(signature.fileKey, privateKey, signature.signature);
}

bool UnSign(const fs::path& projectPath)
{
    fs::path folder;
    std::string name;
    if (!ParseStandardProject(projectPath, "Cannot unsign Imaris or OME-Zarr files", folder, name))
        return false;
    if (RefuseOpenProject(projectPath, "unsigning"))
        return false;
    std::shared_ptr<ProjectImplStandard> impl = OpenBackEnd(folder, name, QX::IFile::FILE_READ_UPDATE);
    if (!impl)
        return false;
    const uint32_t version = impl->GetVersionWord();
    if (!(version & (IO_SELF_SIGNED | IO_SIGNED)) || (version & IO_SIGNED_CUSTOM_KEY))
    {
        Print(PRINT_ERROR, "Unsigning is only supported for Signed and Self-Signed projects");
        return false;
    }
    // Only a file that opened as valid is replaced.
    if (impl->GetStatus() != PS_VALID)
    {
        PROJECTIO_REPORT("result", "Specified file is corrupted.");
        return false;
    }
    return impl->UnSign();
}

bool IsProjectSigned(const fs::path& projectPath)
{
    fs::path folder;
    std::string name;
    if (!ParseStandardProject(projectPath, "", folder, name) || !QX::SafePath::IsSafeFileName(name))
        return false;
    QX::FileHandle file =
        QX::FileSystem::OpenFile(folder / (name + ".orv"), QX::IFile::FILE_READ, QX::Location::WorkingDir);
    uint32_t magic = 0;
    uint32_t version = 0;
    if (!file.ReadUInt(magic) || !file.ReadUInt(version))
        return false;
    return IsSealed(version);
}

std::string GenerateKey(const fs::path& projectPath, const fs::path& outputFolder)
{
    fs::path folder;
    std::string name;
    if (!ParseStandardProject(projectPath, nullptr, folder, name))
        return std::string();
    std::shared_ptr<ProjectImplStandard> impl = OpenBackEnd(folder, name, QX::IFile::FILE_READ);
    const std::array<uint8_t, 32> zero{};
    // A request built from no content hash would sign nothing.
    if (!impl || impl->GetStatus() != PS_VALID || impl->GetContentHashBytes() == zero)
    {
        Print(PRINT_ERROR, "No signing request for %s: it does not open as a valid project.", projectPath.c_str());
        return std::string();
    }
    const std::array<uint8_t, 32> seed = impl->GetContentHashBytes();
    impl.reset();
    std::array<uint8_t, 32> publicKey{};
    std::array<uint8_t, 64> privateKey{};
    Ed25519::CreateKeyPair(publicKey.data(), privateKey.data(), seed.data());
    std::fill(privateKey.begin(), privateKey.end(), 0);
    const std::string request = Base64Encode(seed.data(), static_cast<unsigned int>(seed.size())) + ":" +
                                Base64Encode(publicKey.data(), static_cast<unsigned int>(publicKey.size()));

    fs::path target = QX::FileSystem::GetAbsolutePath(outputFolder, QX::Location::WorkingDir);
    if (target.empty())
    {
        boost::system::error_code error;
        target = fs::absolute(outputFolder, fs::current_path(error));
    }
    const std::string fileName = name + "_request.txt";
    if (!QX::SafePath::IsSafeFileName(fileName))
    {
        Print(PRINT_ERROR, "No signing request for %s: \"%s\" is not a safe file name.", projectPath.c_str(),
              fileName.c_str());
        return std::string();
    }
    QX::AtomicFileWriter writer(target / fileName);
    if (!writer.Valid() || !writer.GetHandle().Write(request.data(), request.size()) || !writer.Commit())
    {
        Print(PRINT_ERROR, "The signing request %s could not be written: %s", (target / fileName).c_str(),
              writer.GetError().c_str());
        return std::string();
    }
    return request;
}

bool IsCustomKeyFileValid()
{
    if (!QX::FileSystem::IsFile(k_customKeyFile, QX::Location::ProgramData))
        return false;
    QX::FileHandle file = QX::FileSystem::OpenFile(k_customKeyFile, QX::IFile::FILE_READ, QX::Location::ProgramData);
    std::string contents;
    const bool read = file.Valid() && file.ReadAll(contents);
    const bool valid = read && contents.size() == 32;
    std::fill(contents.begin(), contents.end(), '\0');
    return valid;
}

bool SignWithCustomKey(const fs::path& projectPath)
{
    fs::path folder;
    std::string name;
    if (!ParseStandardProject(projectPath, nullptr, folder, name))
        return false;
    if (RefuseOpenProject(projectPath, "signing"))
        return false;
    std::shared_ptr<ProjectImplStandard> impl = OpenForSealing(folder, name);
    if (!impl)
        return false;
    if (!impl->SignWithCustomKey())
        return false;
    // Once open, the store goes back into the archive scrambled when the back
    // end closes.
    RestoreProjectStore(*impl, nullptr);
    const fs::path archive = impl->GetMetadataArchivePath();
    const fs::path backup = impl->GetMetadataBackupPath();
    impl.reset();

    // The backup then holds the archive from before, unscrambled: it becomes
    // a copy of the scrambled one.
    boost::system::error_code error;
    if (!backup.empty() && fs::exists(backup, error) && fs::is_regular_file(archive, error))
    {
        std::string bytes;
        QX::FileHandle source = QX::FileSystem::OpenFile(archive, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        QX::AtomicFileWriter copy(backup);
        if (!source.Valid() || !source.ReadAll(bytes) || !copy.Valid() ||
            (!bytes.empty() && !copy.GetHandle().Write(bytes.data(), bytes.size())) || !copy.Commit())
        {
            Print(PRINT_WARNING, "The unscrambled backup %s could not be replaced; it is removed.", backup.c_str());
            fs::remove(backup, error);
        }
    }
    return true;
}
} // namespace ProjectIO
